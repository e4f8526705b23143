// The serial Epson drivers (model 25 clsEpsonFP, model 46 EPSON_RT_RS232) driven through
// the facade against the printer simulator: the exact frames of every operation, results,
// MsgRisultato and state files; then whole receipt files through the server window.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/layout.h"
#include "core/main_window.h"
#include "core/receipt_preview.h"
#include "core/services.h"
#include "drivers/epson/EPSON_RT_RS232.h"
#include "drivers/epson/clsEpsonFP.h"
#include "drivers/epson/protocol.h"
#include "epson_serial_bench.h"
#include "platform/cp1252.h"
#include "support/fake_window.h"
#include "support/fault_outcome.h"

namespace q2 {
namespace {

using test::EpsonAnswer;
using test::EpsonBench;
using test::eur;
using Frames = std::vector<std::string>;
using Kind = EpsonAnswer::Kind;

// The È is not ASCII, so the tests pass this text through cp() before they compare it with the
// box.
const char* const kRtWarning =
    "ATTENZIONE: per il registratore di cassa selezionato NON è supportata la modalità RT (Registratore Telematico)";
// Appears as 050524 in the journal requests and as 05052024 in the references of voids and
// returns.
const DateTime kData{2024, 5, 5, 0, 0, 0};

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
// Sale or adjustment data of model 46 and of the FP90 (32-character text).
std::string sale32(const std::string& d, const std::string& rest) { return "01" + fitted(d, 32) + rest; }
// The payment record of model 46: "01", the description in 20 characters, the amount in cents on
// nine digits, and a four-digit tender code. Ten euros in cash are "CONTANTE", twelve blanks,
// "000001000" and "1001".
std::string pay84(const std::string& desc, const std::string& cents, const std::string& code) {
    return "1/084/01" + fitted(desc, 20) + cents + code;
}
// A text line of a non-fiscal document: label and amount in `width` characters.
std::string nf(const std::string& label, const std::string& amount, std::size_t width) {
    return "1/064/011" + q2::alignedRight(label, amount, width);
}
// Both rows of the customer display travel in one frame, each padded or cut to 20 characters, so a
// title such as "Stampa rapporto reparti" loses its last three letters.
std::string display(const std::string& a, const std::string& b) { return "1/062/012" + fitted(a, 20) + fitted(b, 20) + "01"; }

// The reference return of model 46, in the five-parameter form the facade never calls.
std::int32_t returnByReference(EpsonBench& b, const std::string& lottery) {
    // The cast to a reference throws on another driver, so this works on a model 46 bench only.
    return dynamic_cast<EPSON_RT_RS232&>(b.driver()).InviaAperturaPraticaResoSpeciale(kData, 12, 34, "ABCD", lottery);
}

std::int32_t pay(EpsonBench& b, double amount, const std::string& type, std::int16_t number = 0) {
    Currency a = eur(amount);
    return b.reg.InviaTotale(a, type, number);
}
// One payment of a table: what it is given, its result and the frames it sends.
struct Payment {
    // With an empty type the number picks the tender. With "TR" on model 46 it is the count of
    // tickets, and the amount is divided by it.
    double amount;
    const char* type;
    std::int16_t number;
    std::int32_t result;
    Frames frames;
};
// Each payment on its own, on the same printer.
void expectPayments(EpsonBench& b, const std::vector<Payment>& payments) {
    // Driver and printer are kept from row to row, so a row also shows that the payment before it,
    // refused or not, left nothing behind that changes the next frames. The record is cleared each
    // time so that sent() holds one payment.
    for (const Payment& c : payments) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.number));
        b.clear();
        EXPECT_EQ(pay(b, c.amount, c.type, c.number), c.result);
        EXPECT_EQ(b.sent(), c.frames);
    }
}
// LASTSCO1.txt of the exchange folder, or "<none>".
std::string lastSco(EpsonBench& b) {
    // The marker keeps a file that was never written apart from one that was written empty.
    return b.t.tmp.exists("exchange/LASTSCO1.txt") ? b.t.tmp.read("exchange/LASTSCO1.txt") : "<none>";
}
std::int32_t open(EpsonBench& b, std::string lotteria = "") {
    std::int32_t n = 0;
    return b.reg.InviaAperturaScontrino(n, lotteria);
}

// ---------------------------------------------------------------------------------------
// Set-up and configuration

TEST(EpsonSerial, CreationReadsTheModelSection) {
    // Each row gives an INI section and the settings the driver must hold after it. The timing is
    // written as seconds of time-out, number of tries and delay between messages, and a missing
    // key gives 10, 3 and 10.
    struct Case {
        const char* name;
        int model;
        std::string ini;
        epson::LinkTiming timing;
        bool display;
        std::int16_t level, drawer;
        const char* modelloFP;
        bool creditoAsCM;
    };
    // A key that is present but unusable does not fall back to the default: TIMOUT=0 and
    // TIMOUT=99999 both become 1, MAXRETRY=abc becomes 1 where a missing key gives 3, and a delay
    // of -5 becomes 1 while 0 is kept. DISPLAYON takes 1 and not "yes", and the MODEL text keeps
    // its case.
    const Case cases[] = {
        {"defaults 25", 25, "", {10, 3, 10}, false, 3, 0, "FP90", false},
        {"minimums", 25, "TIMOUT=0\r\nMAXRETRY=0\r\nINTERMSGDELAY=-5\r\nDISPLAYON=yes\r\nMODEL=fp90\r\n"
                         "CLEAN_CHARS_LEVEL=1\r\nAPRI_CASSETTO=2\r\n",
         {1, 1, 1}, false, 1, 2, "fp90", false},
        {"defaults 46", 46, "", {10, 3, 10}, false, 3, 0, "", false},
        {"46 settings", 46, "INTERMSGDELAY=0\r\nDISPLAYON=1\r\nCREDITO_AS_CM=1\r\nTIMOUT=99999\r\nMAXRETRY=5\r\n",
         {1, 5, 0}, true, 3, 0, "", true},
        {"credit as goods only for exactly 1", 46, "CREDITO_AS_CM=1.4\r\nMAXRETRY=abc\r\n", {10, 1, 10}, false, 3, 0,
         "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // RT mode is off here because model 25 would otherwise show its warning, a box these rows
        // do not expect.
        EpsonBench b(c.model, c.ini, false);
        auto& d = b.driver();
        EXPECT_EQ(d.link().timing.timeoutSeconds, c.timing.timeoutSeconds);
        EXPECT_EQ(d.link().timing.maxRetry, c.timing.maxRetry);
        EXPECT_EQ(d.link().timing.interMessageDelay, c.timing.interMessageDelay);
        EXPECT_EQ(d.displayOn(), c.display);
        EXPECT_EQ(d.livelloPulizia(), c.level);
        EXPECT_EQ(d.modoCassetto(), c.drawer);
        EXPECT_EQ(d.profilo().modelloFP, c.modelloFP);
        EXPECT_EQ(d.creditoAsCM(), c.creditoAsCM);
        // Until the printer has been asked, the serial number is eleven dashes, as long as a full
        // number such as 99MEY012345.
        EXPECT_EQ(d.MatricolaStampante(), "-----------");
        EXPECT_EQ(b.t.ctx.MaxTextLen, 25);
        // The addresses are compared: the driver must point at the table entry of its model, not
        // at a copy.
        EXPECT_EQ(&d.caps(), &capsOf(c.model));
        // Making a driver must not touch the line. The first frame belongs to the first operation.
        EXPECT_TRUE(b.sent().empty());
    }
}

TEST(EpsonSerial, ModelTwentyFiveWarnsInRtModeAtEveryCreation) {
    // The bench selects the model in its constructor, so the expected box has to be announced from
    // the prepare step, which runs just before that.
    EpsonBench b(25, "", true, [](EpsonBench& bench) {
        bench.t.ui.expect(cp(kRtWarning), IDOK, "services.rt-not-supported");
    });
    EXPECT_EQ(b.t.ui.shown.size(), 1u);
    b.t.ui.expect(cp(kRtWarning), IDOK, "services.rt-not-supported");
    // Selecting the same model again makes a new driver, and the warning comes again with it; the
    // count of boxes goes from 1 to 2.
    b.reg.setModelloRegistratore(25);
    EXPECT_EQ(b.t.ui.shown.size(), 2u);
    EXPECT_STREQ(b.reg.driverCaps().className, "clsEpsonFP");
    b.reg.setModelloRegistratore(46);  // no box for the RT printer
    EXPECT_EQ(b.t.ui.shown.size(), 2u);
    EXPECT_STREQ(b.reg.driverCaps().className, "EPSON_RT_RS232");
}

TEST(EpsonSerial, AnUnusableLevelFailsTheCreation) {
    // Both values lie outside 16 bits, 70000 above 32767 and -40000 below -32768. Unlike the
    // timing keys, which are brought to a usable value, these stop the creation with RunError.
    EXPECT_THROW(EpsonBench b(46, "CLEAN_CHARS_LEVEL=70000\r\n"), RunError);
    EXPECT_THROW(EpsonBench b(46, "APRI_CASSETTO=-40000\r\n"), RunError);
}

// ---------------------------------------------------------------------------------------
// Connection, identity, queries and the RT state

TEST(EpsonSerial, ConnectionCheckAndRtProbe) {
    // The check itself is 1/074. On model 46 the facade follows it with 1/138, for the RT mode and
    // the type letter, and with 3/217 for the serial number, and sets fModoRT from the reply.
    struct Case {
        const char* name;
        int model;
        std::string rtMode;
        Frames frames;
        bool rtAfter;
        const char* matricola;
    };
    // The serial number is built as first part, type letter, middle and last part: 99, M, EY,
    // 012345. Outside RT mode the letter is left out and the number is one character shorter.
    const Case cases[] = {
        {"fiscal printer", 25, "02", {"1/074/01"}, false, "-----------"},
        {"RT printer", 46, "02", {"1/074/01", "1/138/01", "3/217/01"}, true, "99MEY012345"},
        {"RT printer not in RT mode", 46, "01", {"1/074/01", "1/138/01", "3/217/01"}, false, "99EY012345"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EpsonBench b(c.model, "", false);
        b.sim.rtMode = c.rtMode;
        EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 0);
        EXPECT_EQ(b.sent(), c.frames);
        EXPECT_EQ(b.t.ctx.fModoRT, c.rtAfter);
        EXPECT_EQ(b.driver().MatricolaStampante(), c.matricola);
    }

    // A silent printer ends in result 60 after one frame: the time-out does not make the driver
    // send the command again, although three tries are the default. The wait runs on the bench's
    // clock.
    EpsonBench b(46, "TIMOUT=2\r\n", false);
    b.sim.on("1074", EpsonAnswer::of(Kind::Silence));
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 60);
    EXPECT_EQ(b.sent(), Frames{"1/074/01"});
    b.clear();
    // No-test mode asks the printer nothing for the check itself; the facade's RT probe
    // that follows a good check still does.
    b.driver().fNoTest = true;
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 0);
    EXPECT_EQ(b.sent(), (Frames{"1/138/01", "3/217/01"}));
    b.clear();
    // The RT probe went out with the check before, so in no-test mode this one sends nothing at
    // all.
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 0);
    EXPECT_TRUE(b.sent().empty());
}

TEST(EpsonSerial, SerialNumberAndQueries) {
    {
        EpsonBench b(25, "", false);
        // Model 25 gives the last six digits alone, and its MAT answer has no "MAT: " in front, as
        // the answer of model 46 has. Each of the two calls asks the printer again.
        EXPECT_EQ(b.reg.GetSerialNo(), "012345");
        EXPECT_EQ(b.reg.Query("MAT"), "012345");
        EXPECT_EQ(b.sent(), (Frames{"3/217/01", "3/217/01"}));
        b.clear();
        EXPECT_EQ(b.reg.Query("LASTSCO"), "NUM: ERR NOT_SUPPORTED\r\nTOT: ERR NOT_SUPPORTED");
        // Query names are matched with their case, and an unknown one is echoed in the answer as
        // it was given. Neither this query nor LASTSCO sends a frame on model 25.
        EXPECT_EQ(b.reg.Query("mat"), "mat: ERR NOT_SUPPORTED");
        EXPECT_TRUE(b.sent().empty());
        // Error code 03 becomes the off-line message in MsgRisultato, while the text of the query
        // says only that there is no answer.
        b.sim.on("3217", EpsonAnswer::error("03"));
        EXPECT_EQ(b.reg.Query("MAT"), "MAT: ERR ERR NOT_SUPPORTED");
        EXPECT_EQ(b.t.ctx.MsgRisultato, "Stampante Off-line");
    }
    {
        // The type letter is read before the first serial number is composed.
        EpsonBench b(46);
        EXPECT_EQ(b.reg.Query("MAT"), "MAT: 99MEY012345");
        EXPECT_EQ(b.sent(), (Frames{"1/138/01", "3/217/01"}));
        b.clear();
        // The type letter is known by now, so this call sends 3/217 without 1/138 before it.
        EXPECT_EQ(b.reg.GetSerialNo(), "99MEY012345");
        EXPECT_EQ(b.reg.Query("LASTSCO"), "NUM: 0125\r\nTOT: ERR NOT_SUPPORTED");
        EXPECT_EQ(b.sent(), (Frames{"3/217/01", "1/070/01"}));
        b.clear();
        // With the document number refused, both lines still come back in the answer, each with
        // its own error.
        b.sim.on("1070", EpsonAnswer::error("03"));
        EXPECT_EQ(b.reg.Query("LASTSCO"), "NUM: ERR NOT_SUPPORTED\r\nTOT: ERR NOT_SUPPORTED");
        EXPECT_EQ(b.reg.Query("ALTRO"), "ALTRO: ERR NOT_SUPPORTED");
    }
    {
        // IsRT() asks the printer at each call, so the state follows the last reply: "01" gives no
        // letter, "02" takes the letter from the reply, and an error reply clears the letter taken
        // before it.
        EpsonBench b(46);
        b.sim.rtMode = "01";
        EXPECT_FALSE(b.driver().IsRT());
        EXPECT_EQ(b.driver().TipoMatricola(), "");
        b.sim.rtMode = "02";
        b.sim.typeLetter = "Q";
        EXPECT_TRUE(b.driver().IsRT());
        EXPECT_EQ(b.driver().MatricolaStampante(), "99QEY012345");
        b.sim.on("1138", EpsonAnswer::error("03"));
        EXPECT_FALSE(b.driver().IsRT());
        EXPECT_EQ(b.driver().TipoMatricola(), "");
    }
}

TEST(EpsonSerial, RtStateFile) {
    // EpsonWriteRtData() reads the closure number, then the number of the next document, and
    // writes them to LASTSCO1.txt. Frames and file are checked together because a refusal must
    // stop the requests that follow and leave no file behind.
    struct Case {
        const char* name;
        std::int16_t wrStatoRT;
        const char* failing;  // a kind answered with an error
        Frames frames;
        std::string file;
        const char* nextDocument = "0125";
    };
    // The file holds the closure and the last document, which is the next number less one: 0042
    // and 0125 give "00420124". A reply that is not a number counts as zero, and one less gives
    // "-0001". Setting 2 adds a second line with the serial number, which costs two more frames.
    const Case cases[] = {
        {"number line", 1, nullptr, {"2/052/", "1/070/01"}, "00420124\r\n"},
        {"garbled document number", 1, nullptr, {"2/052/", "1/070/01"}, "0042-0001\r\n", "9e99"},
        {"with the serial number", 2, nullptr, {"2/052/", "1/070/01", "1/138/01", "3/217/01"},
         "00420124\r\n99MEY012345\r\n"},
        {"closure number refused", 1, "2052", {"2/052/"}, "<none>"},
        {"document number refused", 1, "1070", {"2/052/", "1/070/01"}, "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EpsonBench b(46);
        b.t.ctx.cfg.CfgWrStatoRT = c.wrStatoRT;
        if (c.failing) b.sim.on(c.failing, EpsonAnswer::error("03"));
        b.sim.nextDocument = c.nextDocument;
        b.driver().EpsonWriteRtData();
        EXPECT_EQ(b.sent(), c.frames);
        EXPECT_EQ(lastSco(b), c.file);
    }
}

// ---------------------------------------------------------------------------------------
// Display, courtesy line, drawer

TEST(EpsonSerial, DisplayCourtesyAndDrawer) {
    // Four of these calls reach the line: the two display calls and the two courtesy lines. The
    // others answer on their own, and the departments with 300, because the driver has no such
    // operation.
    EpsonBench b(46, "DISPLAYON=1\r\n");
    EXPECT_EQ(b.reg.Display("Chiusura fiscale", "in corso...", 3), 0);
    EXPECT_EQ(b.reg.ClearDisplay(), 0);
    // The courtesy field is 40 characters wide: fifty are cut to forty, and an empty text goes out
    // as forty blanks, so a line is replaced and not skipped.
    EXPECT_EQ(b.reg.InviaVarCourtesy(std::string(50, 'c')), 0);
    EXPECT_EQ(b.reg.InviaVarCourtesy(""), 0);
    EXPECT_EQ(b.reg.InviaCourtesy({"a", "b"}), 0);
    EXPECT_EQ(b.reg.InviaConferma(), 0);
    EXPECT_EQ(b.reg.ImpostaReparti({"1"}), 300);
    EXPECT_EQ(b.reg.PaperEndResume(), 0);
    EXPECT_EQ(b.sent(), (Frames{"1/062/012Chiusura fiscale    in corso...         01", display("", ""),
                                "1/058/01" + std::string(40, 'c'), "1/058/01" + blanks(40)}));
    b.clear();
    // The drawer never reports a failure, not even a silent printer.
    b.sim.on("1050", EpsonAnswer::of(Kind::Silence));
    EXPECT_EQ(b.reg.InviaAperturaCassetto(), 0);
    EXPECT_EQ(b.sent(), (Frames{display("Apertura cassetto", ""), "1/050/01"}));

    // Without DISPLAYON the display calls report success and send nothing, and the drawer opens
    // without its message.
    EpsonBench off(25, "", false);
    EXPECT_EQ(off.reg.Display("a", "b", 1), 0);
    EXPECT_EQ(off.reg.ClearDisplay(), 0);
    EXPECT_EQ(off.reg.InviaAperturaCassetto(), 0);
    EXPECT_EQ(off.sent(), Frames{"1/050/01"});
    EXPECT_THROW(off.reg.PaperEndResume(), RunError);  // model 25 has no such member
}

// ---------------------------------------------------------------------------------------
// Receipt opening and sale lines

TEST(EpsonSerial, ReceiptOpening) {
    // The opening depends on the MODEL text of the section as well as on the model number, so each
    // row checks the frames of one combination. The lottery code is passed in every row and must
    // not show in any of them, since it goes out with the first payment.
    struct Case {
        const char* name;
        int model;
        std::string ini;
        Frames frames;
    };
    const Case cases[] = {
        {"FP90", 25, "", {"1/085/01"}},
        {"FP9X", 25, "MODEL=FP9X\r\n", {"1/085/01"}},
        {"FP260 sends nothing", 25, "MODEL=FP260\r\n", {}},
        {"drawer at the opening", 25, "APRI_CASSETTO=2\r\n", {"1/085/01", "1/050/01"}},
        {"RT reads its serial number first", 46, "", {"1/138/01", "3/217/01", "1/085/01"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Model 46 runs in RT mode and model 25 outside it, which keeps the warning box of model
        // 25 away. Most tables below use the same rule.
        EpsonBench b(c.model, c.ini, c.model == 46);
        EXPECT_EQ(open(b, "AB12CD34"), 0);
        EXPECT_EQ(b.sent(), c.frames);
        EXPECT_FALSE(b.driver().fNFAperto());
    }

    // The opening keeps the lottery code in the driver until a payment takes it.
    EpsonBench b(46, "APRI_CASSETTO=2\r\n");
    EXPECT_EQ(open(b, "AB12CD34"), 0);
    EXPECT_EQ(b.driver().LotteriaPendente(), "AB12CD34");
    b.clear();
    // Error code 11 is result 20, out of sequence. The serial number was read at the first
    // opening, so the second sends its own frame alone.
    b.sim.on("1085", EpsonAnswer::error("11"));
    EXPECT_EQ(open(b), 20);
    EXPECT_EQ(b.sent(), Frames{"1/085/01"});  // no drawer after a refused opening
    EXPECT_EQ(b.t.ctx.MsgRisultato, "Errore di sequenza");
}

// Checks the record of a sale digit by digit, with the adjustment that may follow it. A row that
// ends in 310 must send nothing, so the driver has to test all the numbers before the first frame
// leaves.
TEST(EpsonSerial, SaleLines) {
    struct Case {
        const char* name;
        int model;
        std::string ini;
        float qta;
        double prezzo;
        std::int16_t reparto;
        std::string descrizione;
        double scontoValore;
        float sconto;
        std::int32_t result;
        Frames frames;
    };
    // After the description come the quantity in thousandths on seven digits, the price in cents
    // on nine, the department on two and a closing "1". A sale of 1.5 at 0.60 in department 1 is
    // 0001500, 000000060, 01 and 1. The adjustment record has the amount on nine digits, a digit
    // for its sort (0 discount, 5 surcharge), department and "1": ten percent of 3.33 is
    // 000000033, 5, 01, 1.
    const Case cases[] = {
        {"FP90 sale", 25, "", 1.5f, 0.60, 1, "ACQUA", 0, 0, 0, {"1/080/" + sale32("ACQUA", "0001500000000060011")}},
        {"FP260 describes in 25", 25, "MODEL=FP260\r\n", 1, 2.5, 2, "PANE", 0, 0, 0,
         {"1/080/01" + fitted("PANE", 25) + "0001000000000250021"}},
        {"another printer type sells nothing", 25, "MODEL=TM\r\n", 1, 2.5, 2, "PANE", 0, 0, 0, {}},
        {"zero quantity is a return line", 25, "", 0, 1, 1, "X", 0, 0, 0,
         {"1/081/" + sale32("X", "0000000000000100011")}},
        {"negative quantity is a return line", 25, "", -2, 1, 1, "X", 0, 0, 0,
         {"1/081/" + sale32("X", "0002000000000100011")}},
        {"percentage discount", 46, "", 2, 5.00, 3, "VINO", 0, 10, 0,
         {"1/080/" + sale32("VINO", "0002000000000500031"), "1/083/" + sale32("Sconto  10%", "0000001000031")}},
        {"percentage surcharge", 46, "", 1, 3.33, 1, "X", 0, -10, 0,
         {"1/080/" + sale32("X", "0001000000000333011"), "1/083/" + sale32("Magg.  10%", "0000000335011")}},
        {"amount discount, department 01 on the FP", 25, "", 1, 4, 5, "X", 2.5, 0, 0,
         {"1/080/" + sale32("X", "0001000000000400051"), "1/083/" + sale32("Sconto 2.5", "0000002500011")}},
        {"amount surcharge", 46, "", 1, 4, 2, "X", -1.5, 0, 0,
         {"1/080/" + sale32("X", "0001000000000400021"), "1/083/" + sale32("Magg. 1.5", "0000001505021")}},
        {"price zero", 46, "", 1, 0, 1, "X", 0, 0, 0, {"1/080/" + sale32("X", "0001000000000000011")}},
        {"description cut to the text width", 46, "MAXTEXTLEN=10\r\n", 1, 1, 1, "ABCDEFGHIJKLMNOP", 0, 0, 0,
         {"1/080/" + sale32("ABCDEFGHIJ", "0001000000000100011")}},
        {"description cleaned", 46, "", 1, 1, 1, cp("  caffè & co#  "), 0, 0, 0,
         {"1/080/" + sale32("caffe & co", "0001000000000100011")}},
        {"negative quantity outside a refund does not fit", 46, "", -1, 1, 1, "X", 0, 0, 310, {}},
        {"negative percentage amount does not fit", 25, "", -1, 5, 1, "X", 0, 10, 310, {}},
        {"price beyond nine digits", 46, "", 1, 10000000, 1, "X", 0, 0, 310, {}},
        {"quantity beyond seven digits", 46, "", 10000, 1, 1, "X", 0, 0, 310, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No receipt is opened first, so the frames are those of the line alone, and on model 46
        // the serial number is not asked for.
        EpsonBench b(c.model, c.ini, c.model == 46);
        // The range limits come from the fields: a price of 10000000 is 1000000000 cents, ten
        // digits for nine, and a quantity of 10000 is 10000000 thousandths, eight digits for
        // seven. A discount on a negative quantity gives a negative amount, and then the return
        // line before it is held back too.
        EXPECT_EQ(b.reg.InviaRiga(c.qta, eur(c.prezzo), c.reparto, c.descrizione, eur(c.scontoValore), c.sconto),
                  c.result);
        EXPECT_EQ(b.sent(), c.frames);
    }
}

TEST(EpsonSerial, RunningTotalsCountWhatThePrinterTook) {
    struct Case {
        const char* name;
        const char* refused;  // kind answered "13"
        std::int32_t result;
        Frames kinds;
        double totale;
        double ultimaRiga;
    };
    // Two at 5.00 less ten percent: the sale adds 10.00 and the discount takes 1.00. A refused
    // frame must leave the document total as it was, so it ends at 0 or at 10.00. The amount of
    // the last line stands at 10.00 even when the sale was refused.
    const Case cases[] = {
        {"both accepted", nullptr, 0, {"1080", "1083"}, 9.00, 9.00},
        {"sale refused", "1080", 310, {"1080"}, 0, 10.00},
        {"discount refused", "1083", 310, {"1080", "1083"}, 10.00, 10.00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EpsonBench b(46);
        // Code 13 is reported as 310, the same result the driver gives on its own for a number
        // that does not fit, but here the frame did go out and is in the record.
        if (c.refused) b.sim.on(c.refused, EpsonAnswer::error("13"));
        EXPECT_EQ(b.reg.InviaRiga(2, eur(5), 3, "VINO", {}, 10), c.result);
        Frames kinds;
        for (const auto& f : b.sim.frames) kinds.push_back(f.classe + f.codice);
        EXPECT_EQ(kinds, c.kinds);
        EXPECT_EQ(b.driver().TotaleDocumento(), eur(c.totale));
        EXPECT_EQ(b.driver().ImportoUltimaRiga(), eur(c.ultimaRiga));
        // The department is kept in all three rows, refused sale included.
        EXPECT_EQ(b.driver().UltimoReparto(), 3);
    }
}

TEST(EpsonSerial, SaleShownOnTheCustomerDisplay) {
    // The display frame follows the sale, so it is the last one sent. The first row has the name
    // in 15 characters and the amount of the line before its discount; the second row has the
    // adjustment, or the name again when there is none.
    EpsonBench b(46, "DISPLAYON=1\r\n");
    EXPECT_EQ(b.reg.InviaRiga(2, eur(5), 3, "VINO", {}, 10), 0);
    EXPECT_EQ(b.sent().back(), display("VINO           10", "Sconto  10%"));
    b.clear();
    EXPECT_EQ(b.reg.InviaRiga(1, eur(2.5), 3, "PANE", {}, 0), 0);
    EXPECT_EQ(b.sent().back(), display("PANE           2,5", "PANE"));
}

TEST(EpsonSerial, TextLinesAndFiscalCode) {
    struct Case {
        const char* name;
        int model;
        std::string text;
        Frames frames;
    };
    // Forty characters with a blank in the 32nd place. Cutting to 32 leaves that blank at the end
    // and the trim then removes it, so 31 letters go out; trimming before the cut would send the
    // blank.
    const std::string longText = std::string(31, 'A') + " " + std::string(8, 'B');
    const Case cases[] = {
        {"FP receipt text", 25, "  Grazie e arrivederci  ", {"1/066/01Grazie e arrivederci"}},
        {"RT receipt text", 46, "Grazie", {"1/078/0140001Grazie"}},
        {"blank text sends nothing", 46, "    ", {}},
        {"cut to 32 and trimmed", 25, longText, {"1/066/01" + std::string(31, 'A')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EpsonBench b(c.model, "", c.model == 46);
        EXPECT_EQ(b.reg.InviaTesto(c.text), 0);
        EXPECT_EQ(b.sent(), c.frames);
    }
    EpsonBench b(46);
    // Eleven characters go out with command 060, sixteen with 061.
    EXPECT_EQ(b.reg.InviaCodiceFiscale("01234567890"), 0);
    EXPECT_EQ(b.reg.InviaCodiceFiscale("RSSMRA80A01H501U"), 0);
    EXPECT_EQ(b.sent(), (Frames{"1/060/0101234567890", "1/061/01RSSMRA80A01H501U"}));
}

// ---------------------------------------------------------------------------------------
// Subtotal

TEST(EpsonSerial, Subtotal) {
    // Two schemes are covered. The first prints the subtotal with 1/086 and sends an amount as an
    // adjustment through 1/083; the second, for the other MODEL texts of model 25, begins with
    // 1/051 and has a command for each sort of adjustment.
    struct Case {
        const char* name;
        int model;
        std::string ini;
        double scontoValore;
        float sconto;
        std::int32_t result;
        Frames frames;
    };
    // Percentages travel in hundredths on four digits, so 12.5 is 1250, and 100 would be 10000 and
    // is refused with 310. By then the subtotal frame has already gone out. In the amount records
    // the digit after the nine of the amount is 1 for a discount and 6 for a surcharge, where a
    // line adjustment has 0 and 5.
    const Case cases[] = {
        {"plain, first scheme", 46, "", 0, 0, 0, {"1/086/01000"}},
        {"percentage discount", 46, "", 0, 10, 0, {"1/086/01000", "1/026/011000"}},
        {"percentage surcharge", 46, "", 0, -12.5f, 0, {"1/086/01000", "1/025/011250"}},
        {"percentage of 100", 46, "", 0, 100, 310, {"1/086/01000"}},
        {"percentage of -100", 25, "", 0, -100, 310, {"1/086/01000"}},
        {"amount discount", 25, "", 2.50, 0, 0, {"1/083/01" + fitted("Sconto 2,50", 25) + "0000002501011"}},
        {"amount surcharge", 46, "", -1, 0, 0, {"1/083/01" + fitted("Magg. 1,00", 25) + "0000001006011"}},
        {"percentage wins, no subtotal with an amount", 46, "", 3, 5, 0, {"1/026/010500"}},
        {"second scheme, plain", 25, "MODEL=FP260\r\n", 0, 0, 0, {"1/051/01"}},
        {"second scheme, amount discount", 25, "MODEL=FP260\r\n", 2, 0, 0, {"1/051/01", "1/024/01000000200"}},
        {"second scheme, surcharge on the FP260", 25, "MODEL=FP260\r\n", -1, 0, 0,
         {"1/051/01", "1/073/01000000100"}},
        {"second scheme, surcharge elsewhere", 25, "MODEL=TM\r\n", -1, 0, 300, {"1/051/01"}},
        {"second scheme, percentage wins", 25, "MODEL=FP260\r\n", 3, 5, 0, {"1/051/01", "1/026/010500"}},
        {"amount beyond nine digits", 46, "", 10000000, 0, 310, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EpsonBench b(c.model, c.ini, c.model == 46);
        // When both an amount and a percentage are given the percentage is sent and the amount
        // dropped. The amount still has an effect in the first scheme: the 1/086 frame is left
        // out, as it is for an amount alone.
        EXPECT_EQ(b.reg.InviaSubtotale(eur(c.scontoValore), c.sconto), c.result);
        EXPECT_EQ(b.sent(), c.frames);
    }

    EpsonBench b(46);
    // The percentage has a subtotal to work on only if the printer took it, so a refusal ends the
    // operation before 1/026.
    b.sim.on("1086", EpsonAnswer::error("11"));
    EXPECT_EQ(b.reg.InviaSubtotale({}, 10), 20);
    EXPECT_EQ(b.sent(), Frames{"1/086/01000"});
}

// ---------------------------------------------------------------------------------------
// Payments and close

TEST(EpsonSerial, PaymentsOfTheFpPrinters) {
    // The FP printers have four payment frames: cash, cheque, and the two forms of 1/045, where
    // "02" stands for card and "01" for credit. A payment of zero means the rest of the receipt,
    // so 1/051 goes first and then an amount of zeros. An unknown number such as 7 is taken as
    // cash, while 5 is refused with 300.
    const std::vector<Payment> cases = {
        {10, "C", 0, 0, {"1/036/01000001000"}},
        {10, "B", 0, 0, {"1/036/01000001000"}},
        {5, "A", 0, 0, {"1/044/01000000500"}},
        {5, "R", 0, 0, {"1/045/0102000000500"}},
        {5, "N", 0, 0, {"1/045/0101000000500"}},
        {0, "C", 0, 0, {"1/051/01", "1/036/01000000000"}},
        {5, "", 1, 0, {"1/036/01000000500"}},
        {5, "", 2, 0, {"1/044/01000000500"}},
        {5, "", 3, 0, {"1/045/0102000000500"}},
        {5, "", 4, 0, {"1/045/0101000000500"}},
        {5, "", 7, 0, {"1/036/01000000500"}},
        {5, "TR", 3, 0, {"1/045/0102000000500"}},
        // Tenders the FP printers do not have are refused, not skipped.
        {5, "", 5, 300, {}},
        {5, "CM", 0, 300, {}},
        {5, "CS", 0, 300, {}},
        {5, "CF", 0, 300, {}},
        {5, "SN", 0, 300, {}},
        {5, "TR", 0, 300, {}},
        {0, "CM", 0, 300, {}},
        {-1, "C", 0, 310, {}},
    };
    EpsonBench b(25, "", false);
    expectPayments(b, cases);
    // The server sends the payments of a receipt in this order, not in the order of the file. Cash
    // stands before credit here and after it on the RT printer.
    EXPECT_EQ(b.reg.GetOrdineTotali(), (std::vector<std::string>{"A", "B", "R", "C", "N", "CM", "CS", "CF", "SN", "TR",
                                                                  "1", "2", "3", "4", "5", "6", "7", "8", "9"}));
}

TEST(EpsonSerial, PaymentsOfTheRtPrinter) {
    // One command, 1/084, serves every tender, and the last four digits tell them apart. Tickets
    // with a count send the value of one: 21.00 in 3 tickets is 000000700 with code 4031, the
    // middle digits being the count, so 100 tickets do not fit and give 310. Number 4 is a ticket
    // here but credit on the FP printers.
    const std::vector<Payment> cases = {
        {10, "C", 0, 0, {pay84("CONTANTE", "000001000", "1001")}},
        {10, "A", 0, 0, {pay84("ASSEGNI", "000001000", "0001")}},
        {10, "R", 0, 0, {pay84("PAGAM.ELETTRONICO", "000001000", "2011")}},
        {10, "B", 0, 0, {pay84("PAGAM.ELETTRONICO", "000001000", "2011")}},
        {10, "N", 0, 0, {pay84("CREDITO", "000001000", "2001")}},
        {10, "CM", 0, 0, {pay84("CREDITO MERCE", "000001000", "5011")}},
        {10, "CS", 0, 0, {pay84("CREDITO SERVIZI", "000001000", "5021")}},
        {10, "CF", 0, 0, {pay84("SEGUE FATTURA", "000001000", "5031")}},
        {10, "SN", 0, 0, {pay84("Serv. Sanitario Naz.", "000001000", "5051")}},
        {10, "TR", 0, 0, {pay84("Ticket rest.", "000001000", "3001")}},
        {21, "TR", 3, 0, {pay84("Ticket rest.", "000000700", "4031")}},
        {21, "TR", 100, 310, {}},
        {5, "", 1, 0, {pay84("CONTANTE", "000000500", "1001")}},
        {5, "", 2, 0, {pay84("ASSEGNI", "000000500", "0001")}},
        {5, "", 3, 0, {pay84("PAGAM.ELETTRONICO", "000000500", "2011")}},
        {5, "", 4, 0, {pay84("TICKET REST.", "000000500", "3001")}},
        {5, "", 5, 0, {pay84("PAGAM.ELETTRONICO", "000000500", "2011")}},
        {5, "", 6, 0, {pay84("CONTANTE", "000000500", "1001")}},
        {0, "C", 0, 0, {"1/051/01", pay84("CONTANTE", "000000000", "1001")}},
        {5, "", 0, 300, {}},
        {-5, "C", 0, 310, {}},
    };
    EpsonBench b(46);
    expectPayments(b, cases);
    // Credit comes before cash on this printer, the reverse of the FP order.
    EXPECT_EQ(b.reg.GetOrdineTotali()->at(3), "N");
    EXPECT_EQ(b.reg.GetOrdineTotali()->at(4), "C");

    // With this setting the type N is sent as goods credit, with its text and code.
    EpsonBench cm(46, "CREDITO_AS_CM=1\r\n");
    EXPECT_EQ(pay(cm, 10, "N"), 0);
    EXPECT_EQ(cm.sent(), Frames{pay84("CREDITO MERCE", "000001000", "5011")});
}

TEST(EpsonSerial, LotteryCodeGoesOnceBeforeTheFirstPayment) {
    EpsonBench b(46);
    // The opening sends nothing of the lottery code. It stays in the driver until the first
    // payment and has its own frame, the code padded to 16 characters and four zeros.
    EXPECT_EQ(open(b, "AB12CD34"), 0);
    b.clear();
    // A refused lottery code stops the payment and is tried again with the next one.
    b.sim.on("1135", EpsonAnswer::error("11"), 1);
    // The refused code stops this payment with the code's own result, 20, and no 1/084 goes out.
    // The script covers one answer, so the next payment sends the code again and is then paid; the
    // third finds nothing pending.
    EXPECT_EQ(pay(b, 5, "C"), 20);
    EXPECT_EQ(pay(b, 5, "C"), 0);
    EXPECT_EQ(pay(b, 2, "B"), 0);
    const std::string lottery = "1/135/01AB12CD34        0000";
    EXPECT_EQ(b.sent(), (Frames{lottery, lottery, pay84("CONTANTE", "000000500", "1001"),
                                pay84("PAGAM.ELETTRONICO", "000000200", "2011")}));
    EXPECT_EQ(b.driver().LotteriaPendente(), "");
}

// After the close come the drawer, where APRI_CASSETTO is 1, and on the RT printer the state file,
// where CfgWrStatoRT asks for it. The value 2 opens the drawer with the receipt instead.
TEST(EpsonSerial, ReceiptClose) {
    struct Case {
        const char* name;
        int model;
        std::string ini;
        std::int16_t wrStatoRT;
        Frames frames;
        std::string lastSco;
    };
    const Case cases[] = {
        {"FP90", 25, "", 1, {"1/087/01"}, "<none>"},
        {"FP9X sends nothing", 25, "MODEL=FP9X\r\n", 1, {}, "<none>"},
        {"drawer after the close", 25, "APRI_CASSETTO=1\r\n", 1, {"1/087/01", "1/050/01"}, "<none>"},
        {"RT with state file", 46, "", 1, {"1/087/01", "2/052/", "1/070/01"}, "00420124\r\n"},
        {"RT without state file", 46, "", 0, {"1/087/01"}, "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EpsonBench b(c.model, c.ini, c.model == 46);
        b.t.ctx.cfg.CfgWrStatoRT = c.wrStatoRT;
        EXPECT_EQ(b.reg.InviaChiusuraScontrino(0), 0);
        EXPECT_EQ(b.sent(), c.frames);
        EXPECT_EQ(lastSco(b), c.lastSco);
    }

    EpsonBench b(46, "APRI_CASSETTO=1\r\n");
    // A refused close stops what depends on it: no drawer and no requests for the state file, so
    // LASTSCO1.txt cannot name a receipt that was not closed.
    b.sim.on("1087", EpsonAnswer::error("03"));
    EXPECT_EQ(b.reg.InviaChiusuraScontrino(0), 1);
    EXPECT_EQ(b.sent(), Frames{"1/087/01"});
    EXPECT_EQ(b.t.ctx.MsgRisultato, "Stampante Off-line");
}

// ---------------------------------------------------------------------------------------
// RT lines

TEST(EpsonSerial, RtLines) {
    // The lines below take their department, and the free item its amount too, from the sale
    // before them: three at 2.00 in department 4.
    EpsonBench b(46);
    EXPECT_EQ(b.reg.InviaRiga(3, eur(2), 4, "X", {}, 0), 0);
    b.clear();
    EXPECT_EQ(b.reg.InviaRigaOmaggio(), 0);
    EXPECT_EQ(b.reg.StornoAcconto(eur(2.5)), 0);
    EXPECT_EQ(b.reg.InviaRiga(1, eur(9), 2, "X", {}, 0), 0);
    EXPECT_EQ(b.reg.BuonoMonouso(eur(5)), 0);
    EXPECT_EQ(b.reg.ScontoPagare(eur(1.5)), 0);
    const std::string filler = "1/090/01" + blanks(38);
    // Each record is 38 blanks, the amount on nine digits, a two-digit sort, the department and
    // "1". The free item is 6.00, sort 01, department 04; the deposit 2.50, sort 00. After the
    // sale in department 2 the voucher carries 02. The discount on the amount to pay is a payment
    // frame with code 6011.
    EXPECT_EQ(b.sent(), (Frames{filler + "00000060001041", filler + "00000025000041",
                                "1/080/" + sale32("X", "0001000000000900021"), filler + "00000050002021",
                                pay84("Buono multiuso", "000000150", "6011")}));

    b.clear();
    // Turning RT mode off on the same driver is enough: each of the four then answers 80 without a
    // frame.
    b.t.ctx.fModoRT = false;
    EXPECT_EQ(b.reg.InviaRigaOmaggio(), 80);
    EXPECT_EQ(b.reg.StornoAcconto(eur(1)), 80);
    EXPECT_EQ(b.reg.BuonoMonouso(eur(1)), 80);
    EXPECT_EQ(b.reg.ScontoPagare(eur(1)), 80);
    EXPECT_TRUE(b.sent().empty());

    // The FP printers have none of them: the facade says so.
    EpsonBench fp(25, "", false);
    // The box comes from the facade and not from the driver, whose line stays empty.
    fp.t.ui.expect("Riga omaggio: funzione non supportata", IDOK, "facade.riga-omaggio");
    EXPECT_EQ(fp.reg.InviaRigaOmaggio(), 300);
    EXPECT_TRUE(fp.sent().empty());
}

// ---------------------------------------------------------------------------------------
// Voids and returns

TEST(EpsonSerial, VoidOfADocument) {
    // Each row names the document's printer, the state the printer reports for the document, and
    // whether a void writes the state file. Frames and file are checked together because the file
    // needs two more requests after the void.
    struct Case {
        const char* name;
        std::string locMatricola;
        std::string voidState;
        bool onVoid;
        Frames frames;
        bool stateWritten;
    };
    const std::string own = "99MEY012345";
    const std::string probe[] = {"1/138/01", "3/217/01"};
    const std::string voidOwn = "1/078/0140001VOID 0012 0034 05052024 " + own;
    // An empty serial number means this printer, and the reference then carries the number the
    // driver has read. The state file follows a void of its own documents, never one for another
    // printer. If the own number is given in full, the printer's reply decides: 51 writes the
    // file, 50 does not.
    const Case cases[] = {
        {"own printer", "", "00", true, {probe[0], probe[1], voidOwn, "2/052/", "1/070/01"}, true},
        {"own printer, no state on void", "", "00", false, {probe[0], probe[1], voidOwn}, false},
        {"another printer", "99MEX000001", "99", true,
         {probe[0], probe[1], "1/078/0140001VOID 0012 0034 05052024 99MEX000001"}, false},
        {"own serial named, closed document", own, "51", true, {probe[0], probe[1], voidOwn, "2/052/", "1/070/01"},
         true},
        {"own serial named, open document", own, "50", true, {probe[0], probe[1], voidOwn}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EpsonBench b(46);
        b.t.ctx.cfg.CfgWrStatoRTOnVoid = c.onVoid;
        // The code for a void comes from the context, since the last argument of the call is
        // empty. It must end as the pending code, so that the first payment of the void document
        // sends it.
        b.t.ctx.CodiceLotteriaScontrino = "LOTT0001";
        b.sim.voidState = c.voidState;
        // The call takes document 34 and closure 12, and the reference has them the other way
        // round: "0012 0034".
        EXPECT_EQ(b.reg.AnnullaDocumento(kData, 34, 12, eur(10), c.locMatricola, ""), 0);
        EXPECT_EQ(b.sent(), c.frames);
        EXPECT_TRUE(b.driver().fResoAnnullo());
        EXPECT_EQ(b.driver().LotteriaPendente(), "LOTT0001");
        EXPECT_EQ(b.t.tmp.exists("exchange/LASTSCO1.txt"), c.stateWritten);
    }
}

TEST(EpsonSerial, VoidsThatDoNotHappen) {
    {
        // Only a void the printer took makes the next lines a void document.
        EpsonBench b(46);
        // The flag turns later sales into return lines. Were it set by a refused void, the next
        // ordinary receipt would go out as a refund.
        b.sim.on("1078", EpsonAnswer::error("11"));
        EXPECT_EQ(b.reg.AnnullaDocumento(kData, 34, 12, {}, "", ""), 20);
        EXPECT_FALSE(b.driver().fResoAnnullo());
        EXPECT_EQ(b.reg.AnnullaDocumentoSpeciale(kData, "ABCD", "LOTT0001"), 20);
        EXPECT_FALSE(b.driver().fResoAnnullo());
    }
    {
        // Without the printer's own serial number nothing names the document: nothing is sent.
        EpsonBench b(46);
        // An empty serial number means this printer's document, and its own number cannot be read.
        // The reference would be incomplete, so both operations stop with result 1 and a message,
        // and the log keeps it.
        b.sim.on("3217", EpsonAnswer::error("03"));
        EXPECT_EQ(b.reg.AnnullaDocumento(kData, 34, 12, {}, "", ""), 1);
        EXPECT_EQ(b.t.ctx.MsgRisultato, "Matricola della stampante non disponibile: annullo non eseguito");
        EXPECT_EQ(b.reg.InviaAperturaPraticaReso(kData, 34, 12, "", ""), 1);
        EXPECT_EQ(b.t.ctx.MsgRisultato, "Matricola della stampante non disponibile: reso non eseguito");
        // The probe frames do go out, so the check looks for the announcement itself, command 078,
        // and not for an empty line.
        for (const auto& f : b.sim.frames) EXPECT_NE(f.codice, "078");
        EXPECT_NE(b.t.logText().find("Matricola della stampante non disponibile: reso non eseguito"),
                  std::string::npos);
        // Another printer's document needs no serial number of ours.
        EXPECT_EQ(b.reg.AnnullaDocumento(kData, 34, 12, {}, "99MEX000001", ""), 0);
        EXPECT_EQ(b.sent().back(), "1/078/0140001VOID 0012 0034 05052024 99MEX000001");
    }
    {
        EpsonBench b(46);
        // The numbers are tested before anything is asked of the printer: -12 and 10000 do not fit
        // four digits. With another printer's serial number given, not even the probe is sent.
        EXPECT_EQ(b.reg.AnnullaDocumento(kData, 34, -12, {}, "99MEX000001", ""), 310);
        EXPECT_EQ(b.reg.InviaAperturaPraticaReso(kData, 10000, 12, "99MEX000001", ""), 310);
        EXPECT_TRUE(b.sent().empty());
        b.t.ctx.fModoRT = false;
        EXPECT_EQ(b.reg.AnnullaDocumento(kData, 34, 12, {}, "", ""), 300);
        EXPECT_EQ(b.reg.InviaAperturaPraticaReso(kData, 34, 12, "", ""), 300);
        EXPECT_EQ(b.reg.AnnullaDocumentoSpeciale(kData, "ABCD", ""), 300);
        // Called directly, the driver answers 80 outside RT mode; through the facade the same
        // operation gives 300.
        EXPECT_EQ(b.driver().AnnullaDocumentoSpeciale(kData, "ABCD", ""), 80);
        EXPECT_EQ(returnByReference(b, "L"), 80);
        EXPECT_TRUE(b.sent().empty());
    }
    {
        EpsonBench b(25, "", false);
        // RT mode is set after the driver exists, which avoids the warning box and shows that the
        // model, and not the mode, is what refuses.
        b.t.ctx.fModoRT = true;
        EXPECT_EQ(b.reg.AnnullaDocumento(kData, 34, 12, {}, "", ""), 300);
        EXPECT_EQ(b.reg.InviaAperturaPraticaReso(kData, 34, 12, "", "L"), 300);
        EXPECT_TRUE(b.sent().empty());
    }
}

TEST(EpsonSerial, ReturnAndFreeReferenceVoid) {
    EpsonBench b(46);
    // A return differs from a void in its first digits, 0140101 for 0140001, and in the word
    // REFUND. The lottery code given here is kept for the payment.
    EXPECT_EQ(b.reg.InviaAperturaPraticaReso(kData, 34, 12, "", "LOTT0002"), 0);
    EXPECT_EQ(b.sent(), (Frames{"1/138/01", "3/217/01", "1/078/0140101REFUND 0012 0034 05052024 99MEY012345"}));
    EXPECT_TRUE(b.driver().fResoAnnullo());
    EXPECT_EQ(b.driver().LotteriaPendente(), "LOTT0002");
    b.clear();

    // The refund document: return lines, payments left to the close, one cash payment.
    EXPECT_EQ(b.reg.InviaRiga(2, eur(2.5), 1, "X", {}, 0), 0);
    EXPECT_EQ(pay(b, 5, "B"), 0);
    EXPECT_EQ(b.reg.InviaChiusuraScontrino(0), 0);
    EXPECT_EQ(b.sent(), (Frames{"1/081/" + sale32("X", "0002000000000250011"), "1/135/01LOTT0002        0000",
                                pay84("CONTANTE", "000000500", "1001"), "1/087/01", "2/052/", "1/070/01"}));
    b.clear();

    // A free reference has zeros for closure and document and its text padded to eleven
    // characters, "ABCD" and seven blanks.
    EXPECT_EQ(b.reg.AnnullaDocumentoSpeciale(kData, "ABCD", "LOTT0003"), 0);
    // A reference longer than its field of 11 is refused, never cut.
    EXPECT_EQ(b.reg.AnnullaDocumentoSpeciale(kData, "123456789012345", ""), 310);
    EXPECT_EQ(b.reg.AnnullaDocumentoSpeciale(kData, "12345678901", ""), 0);
    EXPECT_EQ(b.sent(), (Frames{"1/078/0140001VOID 0000 0000 05052024 ABCD       ",
                                "1/078/0140001VOID 0000 0000 05052024 12345678901"}));
    // The five-parameter form is never reached through the facade.
    EXPECT_EQ(b.reg.InviaAperturaPraticaResoSpeciale(kData, "ABCD", "L"), 300);
    EXPECT_EQ(returnByReference(b, "LOTT0004"), 0);
    EXPECT_EQ(b.driver().LotteriaPendente(), "LOTT0004");

    // A new receipt ends the refund document.
    b.clear();
    // If the refund flag outlived this opening, the lines of an ordinary receipt would be sent as
    // returns.
    EXPECT_EQ(open(b), 0);
    EXPECT_FALSE(b.driver().fResoAnnullo());
    EXPECT_EQ(b.sent(), Frames{"1/085/01"});
}

// Whatever document came before, a void or return document holds refund lines only and
// pays back exactly their sum.
TEST(EpsonSerial, AVoidOrReturnStartsFromAFreshDocument) {
    // What may be left behind by a document that came before. Both leave 16.50 in the driver's
    // running figures at some point, an amount that differs from the refund so that any remainder
    // shows.
    struct Before {
        const char* name;
        std::function<void(EpsonBench&)> run;
    };
    const Before befores[] = {
        {"a sale of 16.50",
         [](EpsonBench& b) {
             open(b);
             b.reg.InviaRiga(1, eur(16.5), 1, "X", {}, 0);
             pay(b, 16.5, "C");
             b.reg.InviaChiusuraScontrino(0);
         }},
        {"a non-fiscal document",
         [](EpsonBench& b) {
             b.reg.InviaAperturaScontrinoNF(0);
             b.reg.InviaRiga(1, eur(16.5), 1, "X", {}, 0);
             b.reg.InviaChiusuraScontrinoNF(0);
         }},
    };
    // The four ways into a refund document. Each has its own entry in the driver, so each has to
    // reset the state for itself.
    struct Opening {
        const char* name;
        std::function<std::int32_t(EpsonBench&)> run;
    };
    const Opening openings[] = {
        {"void", [](EpsonBench& b) { return b.reg.AnnullaDocumento(kData, 34, 12, {}, "", ""); }},
        {"free reference void", [](EpsonBench& b) { return b.reg.AnnullaDocumentoSpeciale(kData, "ABCD", ""); }},
        {"return", [](EpsonBench& b) { return b.reg.InviaAperturaPraticaReso(kData, 34, 12, "", ""); }},
        {"free reference return",
         [](EpsonBench& b) { return returnByReference(b, ""); }},
    };
    for (const Before& before : befores) {
        for (const Opening& opening : openings) {
            SCOPED_TRACE(std::string(opening.name) + " after " + before.name);
            // A new bench for each of the eight pairs, so one opening cannot clean up for the
            // next.
            EpsonBench b(46);
            before.run(b);
            EXPECT_EQ(opening.run(b), 0);
            b.clear();
            // One return of 10.00 must be paid back as 10.00. If the 16.50 were still counted, the
            // close would pay 26.50; if the non-fiscal document still counted as open, the line
            // would go out as text and not as 1/081.
            EXPECT_EQ(b.reg.InviaRiga(1, eur(10), 1, "X", {}, 0), 0);
            EXPECT_EQ(pay(b, 10, "C"), 0);
            EXPECT_EQ(b.reg.InviaChiusuraScontrino(0), 0);
            EXPECT_EQ(b.sent(), (Frames{"1/081/" + sale32("X", "0001000000001000011"),
                                        pay84("CONTANTE", "000001000", "1001"), "1/087/01", "2/052/", "1/070/01"}));
        }
    }
}

// ---------------------------------------------------------------------------------------
// Non-fiscal documents

TEST(EpsonSerial, NonFiscalDocument) {
    // Both drivers print the same non-fiscal document but for the label of a numbered payment and
    // the total on the preview, so one body serves both.
    for (int model : {25, 46}) {
        SCOPED_TRACE(model);
        EpsonBench b(model, "", model == 46);
        EXPECT_EQ(b.reg.InviaAperturaScontrinoNF(0), 0);
        // The opening takes two steps, and the second has no class digit, hence the empty class in
        // front of 049.
        EXPECT_EQ(b.sent(), (Frames{"1/063/01", "/049/01"}));
        EXPECT_TRUE(b.driver().fNFAperto());
        b.clear();

        EXPECT_EQ(b.reg.InviaRiga(2, eur(5), 1, "VINO", {}, 10), 0);
        // A line may have both adjustments in a non-fiscal document: ten percent of 10.00, then
        // 2.00, leaves 7.00. With the 9.00 of the first line the total is 16.00.
        EXPECT_EQ(b.reg.InviaRiga(1, eur(10), 1, "PANE", eur(2), 10), 0);
        // The amount and the percentage given here are not used: the subtotal prints 16.00 and the
        // total stays there.
        EXPECT_EQ(b.reg.InviaSubtotale(eur(1), 5), 0);
        EXPECT_EQ(b.reg.InviaTesto("Nota"), 0);
        EXPECT_EQ(b.sent(), (Frames{
                                "1/064/011n. 2 X 5,00",
                                nf("Sconto 10% ", "-1,00", 21),
                                "1/064/011VINO" + blanks(24) + "9,00",
                                "1/064/011n. 1 X 10,00",
                                nf("Sconto 10% ", "-1,00", 21),
                                nf("Sconto ", "-2,00", 21),
                                // The description shows the line after both adjustments.
                                "1/064/011PANE" + blanks(24) + "7,00",
                                nf("Subtotale", "16,00", 20),
                                "1/064/011Nota",
                            }));
        EXPECT_EQ(b.driver().TotaleDocumento(), eur(16));
        b.clear();

        // 20.00 are paid on 16.00, so the rest is 4.00. A payment of zero still prints its line
        // and changes nothing. The rest goes out with the close, just before 1/065.
        EXPECT_EQ(pay(b, 10, "C"), 0);
        EXPECT_EQ(pay(b, 10, "", 3), 0);
        EXPECT_EQ(pay(b, 0, "R"), 0);
        EXPECT_EQ(b.driver().RestoNF(), eur(4));
        EXPECT_EQ(b.reg.InviaChiusuraScontrinoNF(0), 0);
        // The label comes from the driver: model 46 has two blanks before the number where model
        // 25 has one. Both lines are 32 characters wide.
        const std::string numbered = model == 25 ? "TOTALE 3" : "TOTALE  3";
        EXPECT_EQ(b.sent(), (Frames{
                                "1/064/011CONTANTE" + blanks(19) + "10,00",
                                nf(numbered, "10,00", 32),
                                "1/064/011CARTE.CRED." + blanks(17) + "0,00",
                                "1/064/011RESTO" + blanks(23) + "4,00",
                                "1/065/01",
                            }));
        // The close clears the rest, so the next document starts from nothing.
        EXPECT_EQ(b.driver().RestoNF(), Currency{});

        // Only the FP driver shows the document's total on the preview, once.
        const auto& lines = frmScontrinoDemo(b.t.ctx).lines();
        // Looks for a line with the total at the right edge, 33 characters with the leading blank.
        const bool shown = std::any_of(lines.begin(), lines.end(), [](const PreviewLine& l) {
            return l.plainText() == " TOTALE" + blanks(21) + "16,00";
        });
        EXPECT_EQ(shown, model == 25);
    }
}

TEST(EpsonSerial, NonFiscalLinesThatFailReportIt) {
    // A non-fiscal sale with a discount takes three text lines: quantity, discount, description.
    // Failing each in turn shows how far the total has moved: 0 before the first is taken, 10.00
    // after it, 9.00 after the discount.
    struct Case {
        const char* name;
        int failOn;  // the n-th 064 line fails (1-based)
        std::int32_t result;
        double totale;
        std::size_t lines;
    };
    const Case cases[] = {
        {"quantity line", 1, 20, 0, 1},
        {"discount line", 2, 20, 10, 2},
        {"description line", 3, 20, 9, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EpsonBench b(46);
        EXPECT_EQ(b.reg.InviaAperturaScontrinoNF(0), 0);
        // The accepting script takes the lines before the one that fails. It is left out for the
        // first line because a count of 0 would never run out in the simulator and the error
        // behind it would not be reached.
        if (c.failOn > 1) b.sim.on("1064", EpsonAnswer::reply(), c.failOn - 1);
        b.sim.on("1064", EpsonAnswer::error("11"), 1);
        EXPECT_EQ(b.reg.InviaRiga(2, eur(5), 1, "VINO", {}, 10), c.result);
        EXPECT_EQ(b.driver().TotaleDocumento(), eur(c.totale));
        // The number of lines equals the failing one, so nothing is sent after it.
        EXPECT_EQ(b.sim.commandsOf("1064").size(), c.lines);
    }

    EpsonBench b(25, "", false);
    EXPECT_EQ(b.reg.InviaAperturaScontrinoNF(0), 0);
    EXPECT_EQ(b.reg.InviaRiga(1, eur(30), 1, "X", {}, 0), 0);
    // Two errors: one for the subtotal and one for the first payment. The third line is accepted
    // again.
    b.sim.on("1064", EpsonAnswer::error("11"), 2);
    EXPECT_EQ(b.reg.InviaSubtotale({}, 0), 20);
    // A payment line the printer refused has paid nothing; the retry pays it.
    EXPECT_EQ(pay(b, 50, "C"), 20);
    EXPECT_EQ(b.driver().TotaleDocumento(), eur(30));
    // 50.00 on a total of 30.00 leaves 20.00 as the rest. Had the refused payment been counted,
    // the retry would have left 70.00.
    EXPECT_EQ(pay(b, 50, "C"), 0);
    EXPECT_EQ(b.driver().TotaleDocumento(), Currency{});
    EXPECT_EQ(b.driver().RestoNF(), eur(20));
}

TEST(EpsonSerial, NonFiscalOpeningAndClosingOnTheirOwn) {
    EpsonBench b(46);
    // A refused first step stops the second, 049, but the document counts as open all the same, so
    // a close can still be sent.
    b.sim.on("1063", EpsonAnswer::error("11"));
    EXPECT_EQ(b.reg.InviaAperturaScontrinoNF(0), 20);
    EXPECT_TRUE(b.driver().fNFAperto());
    EXPECT_EQ(b.sent(), Frames{"1/063/01"});
    b.clear();
    // A close with no document open sends its one command and asks for no opening first.
    EpsonBench c(25, "", false);
    EXPECT_EQ(c.reg.InviaChiusuraScontrinoNF(0), 0);
    EXPECT_EQ(c.sent(), Frames{"1/065/01"});
}

// ---------------------------------------------------------------------------------------
// Barcodes

TEST(EpsonSerial, Barcodes) {
    // The two drivers use different commands: 1/075 on model 46, with height and readable text in
    // the record, and 1/071 on model 25, with one digit for the type and then the code.
    struct Case {
        int model;
        const char* type;
        std::int16_t height;
        bool readable;
        std::string code;
        std::int32_t result;
        Frames frames;
    };
    const std::string ean = "8001234567890";
    // The height has three digits and is held between 1 and 255: 80 is 080, 300 becomes 255 and 0
    // becomes 001. The digit after it is 2 with readable text and 0 without. Type names are
    // matched with their case, so "ean13" gives 300, and each model knows a type the other
    // refuses: CODE25 on the FP, QR on the RT.
    const Case cases[] = {
        {46, "EAN13", 80, true, ean, 0, {"1/075/0190110802000" "02" + ean}},
        {46, "QR", 40, false, "hi", 0, {"1/075/010011016030090hi"}},
        {46, "CODE128", 300, false, "12", 0, {"1/075/0190112550000" "73{C12"}},
        {46, "UPCE", 0, true, "1", 0, {"1/075/0190110012000" "011"}},
        {46, "CODE25", 80, false, "12", 300, {}},
        {46, "ean13", 80, false, "12", 300, {}},
        {25, "CODE25", 80, false, "12", 0, {"1/071/512"}},
        {25, "EAN13", 80, false, ean, 0, {"1/071/2" + ean}},
        {25, "QR", 80, false, "12", 300, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.model) + " " + c.type);
        EpsonBench b(c.model, "", c.model == 46);
        EXPECT_EQ(b.reg.InviaBarcodeEx(c.type, c.height, c.readable, c.code), c.result);
        EXPECT_EQ(b.sent(), c.frames);
    }
}

// ---------------------------------------------------------------------------------------
// Closure, reports, journal and reprint

TEST(EpsonSerial, ClosureAndReports) {
    // Each row is one operation with its frames when the printer accepts it and when it refuses.
    // The call is a plain function pointer, which a lambda that captures nothing converts to.
    struct Case {
        const char* name;
        std::int32_t (*call)(Quilmera&);
        const char* kind;
        Frames frames;
        Frames framesWhenRefused;
    };
    // The three differ after a refusal. The closure leaves the display at "in corso...", because
    // it was not done, while the two reports write "terminata" either way. The result is 20 in all
    // of them.
    const Case cases[] = {
        {"fiscal closure", [](Quilmera& q) { return q.InviaChiusuraFiscale(); }, "3002",
         {display("Chiusura fiscale", "in corso..."), "3/002/01", display("Chiusura fiscale", "terminata")},
         {display("Chiusura fiscale", "in corso..."), "3/002/01"}},
        {"VAT report", [](Quilmera& q) { return q.InviaGiornaleIVA(); }, "2003",
         {display("Stampa rapporti IVA", "in corso..."), "2/003/0100", display("Stampa rapporti IVA", "terminata")},
         {display("Stampa rapporti IVA", "in corso..."), "2/003/0100", display("Stampa rapporti IVA", "terminata")}},
        {"department report", [](Quilmera& q) { return q.InviaRapportoTotali(); }, "2003",
         {display("Stampa rapporto reparti", "in corso..."), "2/003/00",
          display("Stampa rapporto reparti", "terminata")},
         {display("Stampa rapporto reparti", "in corso..."), "2/003/00",
          display("Stampa rapporto reparti", "terminata")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The display is on so that the messages before and after the command can be checked in
        // their order.
        EpsonBench b(46, "DISPLAYON=1\r\n");
        EXPECT_EQ(c.call(b.reg), 0);
        EXPECT_EQ(b.sent(), c.frames);
        b.clear();
        b.sim.on(c.kind, EpsonAnswer::error("11"));
        EXPECT_EQ(c.call(b.reg), 20);
        EXPECT_EQ(b.sent(), c.framesWhenRefused);
        EXPECT_EQ(b.t.ctx.MsgRisultato, "Errore di sequenza");

        // Without a display the command is alone on the line. It is the second entry of the row,
        // between the two messages.
        EpsonBench quiet(25, "", false);
        EXPECT_EQ(c.call(quiet.reg), 0);
        EXPECT_EQ(quiet.sent(), Frames{c.frames[1]});
    }
}

TEST(EpsonSerial, JournalAndReprint) {
    // The type chooses the selection: 2 by dates, 4 by the numbers of one day. The printers of
    // model 25 differ among themselves in the record, so MODEL is part of the row.
    struct Case {
        const char* name;
        int model;
        std::string ini;
        std::int32_t tipo;
        std::int32_t start, end;
        std::int32_t result;
        Frames frames;
    };
    // Dates are day, month and year on two digits each, so the first row reads 050524 and 010624
    // between a fixed head and three closing zeros; FP90 and FP9X close with one zero, and FP260
    // has another command. Type 4 sends the first date and both numbers on four digits, so 10000
    // is refused. Types outside 0 to 6 give 310; 1 and 6, inside the range, give 300.
    const Case cases[] = {
        {"dates, RT", 46, "", 2, 0, 0, 0, {"3/103/0100050524010624000"}},
        {"dates, FP90", 25, "", 2, 0, 0, 0, {"3/103/01000505240106240"}},
        {"dates, FP9X", 25, "MODEL=FP9X\r\n", 2, 0, 0, 0, {"3/103/01000505240106240"}},
        {"dates, FP260", 25, "MODEL=FP260\r\n", 2, 0, 0, 0, {"3/099/01050524010624"}},
        {"numbers of a day", 46, "", 4, 12, 340, 0, {"3/098/0105052400120340"}},
        {"numbers of a day, FP", 25, "", 4, 1, 9999, 0, {"3/098/0105052400019999"}},
        {"number beyond four digits", 46, "", 4, 1, 10000, 310, {}},
        {"type 7", 46, "", 7, 0, 0, 310, {}},
        {"type -1", 25, "", -1, 0, 0, 310, {}},
        {"type 1", 46, "", 1, 0, 0, 300, {}},
        {"type 6", 25, "", 6, 0, 0, 300, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EpsonBench b(c.model, c.ini, c.model == 46);
        EXPECT_EQ(b.reg.StampaDGFE(c.tipo, kData, DateTime{2024, 6, 1, 0, 0, 0}, c.start, c.end), c.result);
        EXPECT_EQ(b.sent(), c.frames);
    }

    // The reprint asks for today's last document whatever it is given.
    EpsonBench b(46);
    // The record has the day of the bench's clock and 9999 for both numbers. The empty date and
    // the given one must produce the same frame.
    EXPECT_EQ(b.reg.RistampaScontrino(DateTime::zero(), 0), 0);
    EXPECT_EQ(b.reg.RistampaScontrino(kData, 12), 0);
    EXPECT_EQ(b.sent(), (Frames{"3/098/0114122699999999", "3/098/0114122699999999"}));
    EpsonBench fp(25, "", false);
    EXPECT_EQ(fp.reg.RistampaScontrino(kData, 12), 300);
    EXPECT_TRUE(fp.sent().empty());
}

// ---------------------------------------------------------------------------------------
// Header

TEST(EpsonSerial, Header) {
    // A header is sent line by line, numbered from 01, then printed with 98 for the user to look
    // at, and made final with 99 if the answer to the box is yes. Each row stops that sequence at
    // another point.
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        int acceptedBefore;  // header frames the printer takes before it refuses one (-1: none refused)
        int answer;          // 0: no box
        std::int32_t result;
        Frames frames;
    };
    const std::string l27(27, 'h');
    const std::string l28(28, 'k');
    // A line of up to 27 characters is padded to 27 and a longer one to 40, hence the twelve
    // blanks after the 28 letters. With no lines the print and the question still come. A no is
    // not an error: the result is 0 and 99 is not sent.
    const Case cases[] = {
        {"confirmed", {l27, l28}, -1, IDYES, 0,
         {"3/016/01" + l27, "3/016/02" + l28 + blanks(12), "3/016/98", "3/016/99"}},
        {"not confirmed", {"Bar"}, -1, IDNO, 0, {"3/016/01Bar" + blanks(24), "3/016/98"}},
        {"no lines", {}, -1, IDNO, 0, {"3/016/98"}},
        {"a line refused", {l27, l28, "x"}, 1, 0, 310, {"3/016/01" + l27, "3/016/02" + l28 + blanks(12)}},
        {"print refused", {"Bar"}, 1, 0, 310, {"3/016/01Bar" + blanks(24), "3/016/98"}},
        {"confirmation refused", {"Bar"}, 2, IDYES, 310, {"3/016/01Bar" + blanks(24), "3/016/98", "3/016/99"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EpsonBench b(46);
        if (c.acceptedBefore >= 0) {
            // The scripts run in order: first the frames the printer takes, then one refusal. With
            // nothing to take first, no script is added, since a count of 0 would hold the refusal
            // back for good.
            if (c.acceptedBefore > 0) b.sim.on("3016", EpsonAnswer::reply(), c.acceptedBefore);
            b.sim.on("3016", EpsonAnswer::error("13"), 1);
        }
        // Rows with answer 0 fail before the question, and no box is announced for them.
        if (c.answer) b.t.ui.expect("Intestazione corretta?", c.answer, "epson.header-confirm");
        EXPECT_EQ(b.reg.InviaIntestazione(c.lines), c.result);
        EXPECT_EQ(b.sent(), c.frames);
        if (c.answer) {
            const MessageBoxRequest& box = b.t.ui.shown.back();
            EXPECT_EQ(box.buttons, Buttons::YesNo);
            EXPECT_EQ(box.icon, Icon::Question);
            // No is the default, so a hurried key leaves the header unconfirmed.
            EXPECT_EQ(box.defaultAnswer, IDNO);
        }
    }

    EpsonBench shown(46, "DISPLAYON=1\r\n");
    // The closing message is shown after the question, and it appears here although the answer is
    // no.
    shown.t.ui.expect("Intestazione corretta?", IDNO, "epson.header-confirm");
    EXPECT_EQ(shown.reg.InviaIntestazione({"Bar"}), 0);
    EXPECT_EQ(shown.sent(), (Frames{display("Impostaz. intestaz.", "ECR in corso..."), "3/016/01Bar" + blanks(24),
                                    "3/016/98", display("Impostaz. intestaz.", "ECR terminata")}));
    // A refused print of the header is reported, and the display still says it is over.
    EpsonBench refused(46, "DISPLAYON=1\r\n");
    refused.sim.on("3016", EpsonAnswer::reply(), 1);
    refused.sim.on("3016", EpsonAnswer::error("13"), 1);
    EXPECT_EQ(refused.reg.InviaIntestazione({"Bar"}), 310);
    EXPECT_EQ(refused.sent(), (Frames{display("Impostaz. intestaz.", "ECR in corso..."), "3/016/01Bar" + blanks(24),
                                      "3/016/98", display("Impostaz. intestaz.", "ECR terminata")}));
    EpsonBench fp(25, "", false);
    EXPECT_EQ(fp.reg.InviaIntestazione({"Bar"}), 300);
    EXPECT_TRUE(fp.sent().empty());
}

// ---------------------------------------------------------------------------------------
// Whole receipt files through the server window

// The server window with a real facade on the simulated printer's line, and a client that
// takes each result file as soon as the server waits for it.
struct ServerBench {
    // The window makes the facade itself through the factory given to it, as in normal running,
    // and the simulator's line is already there when it does. Synchronous mode makes the server
    // wait until the result file has been taken away.
    ServerBench(int model, const std::string& section, bool rt) : line(t, model, section) {
        t.ctx.reg = nullptr;
        t.ctx.fModoRT = rt;
        t.ctx.cfg.CfgSyncMode = true;
        frm = std::make_unique<frmStato>(t.ctx, view, dialog, [this]() -> std::unique_ptr<QuilmeraApi> {
            auto q = std::make_unique<Quilmera>(t.ctx, line.comm);
            // The window owns the facade; this keeps a plain pointer to it. Form_Load() has to run
            // before the pointer is used, because the factory is what sets it.
            reg = q.get();
            return q;
        });
        frm->Form_Load();
        reg->setComPort(test::kEpsonPort);
        reg->setModelloRegistratore(model);
        // Runs on the pump, so it gets its turn while the server waits and yields. It keeps the
        // text and removes the file, and the removal is what lets the server go on.
        client = t.pump.add([this] {
            if (t.tmp.exists("exchange/RESULT1.RES")) {
                results.push_back(t.tmp.read("exchange/RESULT1.RES"));
                std::filesystem::remove(t.tmp.file("exchange/RESULT1.RES"));
            }
        });
        frm->AttivaTimer(true);
        EXPECT_TRUE(frm->connected());
        // Lets the connection traffic finish and then forgets it, so that the record of a test
        // begins with its own receipt.
        t.pump.doEvents();
        line.sim.clearRecord();
    }
    ~ServerBench() {
        // The client uses the results and the context, so it leaves the pump before the members
        // go.
        t.pump.remove(client);
        EXPECT_TRUE(t.ui.allAnswered()) << "a box the test expected was not shown";
    }

    // Runs one receipt file; the result file the client took.
    std::string run(const std::string& receipt) {
        t.writeReceipt(receipt);
        frm->ElaboraScontrino();
        // The last result counts, and the marker tells a server that wrote none from one that
        // wrote an empty file.
        return results.empty() ? std::string("<none>") : results.back();
    }

    // The order of the members matters. The context comes first because the line uses its pump
    // until its own destructor, and the window comes after the line so that it goes first, while
    // the serial control still exists.
    test::TestContext t;
    test::EpsonLine line;
    test::FakeView view;
    test::FakeConfigDialog dialog;
    Quilmera* reg = nullptr;
    std::unique_ptr<frmStato> frm;
    std::vector<std::string> results;
    int client = 0;
};

const std::string kOk = "VER=1.0\r\nRESULT= 0\r\n";

TEST(EpsonSerialReceipts, WholeFiles) {
    // Each row is a receipt file as a client writes it, with all the frames it must cause and the
    // result file. A row may add a preparation, run once the server is connected, and a check of
    // other files.
    struct Case {
        const char* name;
        int model;
        std::string ini;
        std::vector<std::string> lines;
        Frames frames;
        std::string result;
        std::function<void(ServerBench&)> prepare;
        std::function<void(ServerBench&)> check;
    };
    const std::string probe1 = "1/138/01", probe2 = "3/217/01";
    const std::string close46[] = {"1/087/01", "2/052/", "1/070/01"};
    const std::string ean = "8001234567890";
    // The first row shows the order of the server: the payments are sorted by the driver's
    // GetOrdineTotali(), so CONTANTE, first in the file, goes out after CREDITO. The lottery code
    // of the N line appears just before the first payment, and "T,2.00,TR,2" becomes one frame for
    // 1.00 with code 4021. In the second row an amount of 0 pays the rest, and in the third 20.00
    // on 9.00 gives 11.00 back.
    const Case cases[] = {
        {"RT sale with discounts and every payment", 46, "",
         {"N,1,AB12CD34", "R,2,5.00,VINO ROSSO,R3,-10%", "R,1,3.00,PANE,R1,-0.50", "R,1,4.00,OLIO,R2,+1.00", "S,-5%",
          "T,1.00,CONTANTE", "T,1.00,ASSEGNI", "T,1.00,BANCOMAT", "T,1.00,CARTACREDITO", "T,1.00,CREDITO", "T,1.00,CM",
          "T,1.00,CS", "T,1.00,CF", "T,1.00,SN", "T,2.00,TR,2", "T,1.00,T4", "-"},
         {probe1, probe2, "1/085/01",
          "1/080/" + sale32("VINO ROSSO", "0002000000000500031"), "1/083/" + sale32("Sconto  10%", "0000001000031"),
          "1/080/" + sale32("PANE", "0001000000000300011"), "1/083/" + sale32("Sconto 0.5", "0000000500011"),
          "1/080/" + sale32("OLIO", "0001000000000400021"), "1/083/" + sale32("Magg. 1", "0000001005021"),
          "1/086/01000", "1/026/010500", "1/135/01AB12CD34        0000",
          pay84("ASSEGNI", "000000100", "0001"), pay84("PAGAM.ELETTRONICO", "000000100", "2011"),
          pay84("PAGAM.ELETTRONICO", "000000100", "2011"), pay84("CREDITO", "000000100", "2001"),
          pay84("CONTANTE", "000000100", "1001"), pay84("CREDITO MERCE", "000000100", "5011"),
          pay84("CREDITO SERVIZI", "000000100", "5021"), pay84("SEGUE FATTURA", "000000100", "5031"),
          pay84("Serv. Sanitario Naz.", "000000100", "5051"), pay84("Ticket rest.", "000000100", "4021"),
          pay84("TICKET REST.", "000000100", "3001"), close46[0], close46[1], close46[2]},
         kOk, {},
         [](ServerBench& s) { EXPECT_EQ(s.t.tmp.read("exchange/LASTSCO1.txt"), "00420124\r\n"); }},
        {"FP sale paid with the rest", 25, "",
         {"N,1", "R,1,2.50,ACQUA,R1", "T,0,CONTANTE", "-"},
         {"1/085/01", "1/080/" + sale32("ACQUA", "0001000000000250011"), "1/051/01", "1/036/01000000000",
          "1/087/01"},
         kOk, {}, {}},
        {"non-fiscal document", 25, "",
         {"N,-", "D,Testo libero", "R,2,5.00,VINO,R1,-10%", "S", "T,20.00,CONTANTE", "-"},
         {"1/063/01", "/049/01", "1/064/011Testo libero", "1/064/011n. 2 X 5,00", nf("Sconto 10% ", "-1,00", 21),
          "1/064/011VINO" + blanks(24) + "9,00", nf("Subtotale", "9,00", 20),
          "1/064/011CONTANTE" + blanks(19) + "20,00", "1/064/011RESTO" + blanks(22) + "11,00", "1/065/01"},
         kOk, {}, {}},
        {"void of another printer's document", 46, "",
         {"*,05/05/2024,34,12,10.00,99MEX000001", "R,1,10.00,X,R1", "T,10.00,CONTANTE", "-"},
         {probe1, probe2, "1/078/0140001VOID 0012 0034 05052024 99MEX000001",
          "1/081/" + sale32("X", "0001000000001000011"), pay84("CONTANTE", "000001000", "1001"), close46[0],
          close46[1], close46[2]},
         kOk, {}, {}},
        {"return", 46, "",
         {"/,05/05/2024,34,12,99MEY012345", "R,1,5.00,X,R1", "T,5.00,CONTANTE", "-"},
         {probe1, probe2, "1/078/0140101REFUND 0012 0034 05052024 99MEY012345",
          "1/081/" + sale32("X", "0001000000000500011"), pay84("CONTANTE", "000000500", "1001"), close46[0],
          close46[1], close46[2]},
         kOk, {}, {}},
        {"closure, reports, journal and drawer", 46, "",
         {"C", "A", "M", "@,2,01/05/2024,05/05/2024", "@,4,05/05/2024,05/05/2024,12,340", "X"},
         {"3/002/01", "2/003/0100", "2/003/00", "3/103/0100010524050524000", "3/098/0105052400120340", "1/050/01"},
         kOk, {}, {}},
        {"reprint", 46, "", {"2"}, {"3/098/0114122699999999"}, kOk, {}, {}},
        {"queries", 46, "", {"?,MAT,LASTSCO"}, {probe1, probe2, "1/070/01"}, kOk, {},
         [](ServerBench& s) {
             // The two queries are answered in the order asked, each with its own lines, and the
             // file ends with an empty line.
             EXPECT_EQ(s.t.tmp.read("exchange/QRYRES1.txt"),
                       "MAT: 99MEY012345\r\nNUM: 0125\r\nTOT: ERR NOT_SUPPORTED\r\n\r\n");
         }},
        {"display and header", 46, "DISPLAYON=1\r\n",
         {"\xA7,1,Ciao,Mondo", "I", "Riga uno", "Riga due"},
         {display("Ciao", "Mondo"), display("Impostaz. intestaz.", "ECR in corso..."),
          "3/016/01" + fitted("Riga uno", 27), "3/016/02" + fitted("Riga due", 27), "3/016/98", "3/016/99",
          display("Impostaz. intestaz.", "ECR terminata")},
         kOk, [](ServerBench& s) { s.t.ui.expect("Intestazione corretta?", IDYES, "epson.header-confirm"); }, {}},
        {"barcode in a receipt", 46, "",
         {"N,1", "B,EAN13,80,1," + ean, "-"},
         {probe1, probe2, "1/085/01", "1/075/0190110802000" "02" + ean, close46[0], close46[1], close46[2]},
         kOk, {}, {}},
        {"refused sale line, nobody at the till", 46, "",
         {"N,1", "R,1,5.00,X,R1", "T,5.00,CONTANTE", "-"},
         {probe1, probe2, "1/085/01", "1/080/" + sale32("X", "0001000000000500011")},
         "VER=1.0\r\nRESULT= 1\r\nMSG=Valori non validi\r\n",
         [](ServerBench& s) {
             // In silent mode the failure goes to the result file and no box waits for an answer.
             // The refused sale ends the receipt: neither the payment nor the close is sent.
             s.t.ctx.cfg.CfgSilent = true;
             s.line.sim.on("1080", EpsonAnswer::error("13"));
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerBench s(c.model, c.ini, c.model == 46);
        if (c.prepare) c.prepare(s);
        std::string receipt;
        // Receipt files have DOS line ends, so each line is closed with CR and LF, the last one
        // included.
        for (const std::string& l : c.lines) receipt += l + "\r\n";
        EXPECT_EQ(s.run(receipt), c.result);
        EXPECT_EQ(s.line.sim.commands(), c.frames);
        // The frames compared above are the parsed fields, which say nothing of the checksum, so
        // it is tested apart.
        for (const auto& f : s.line.sim.frames) EXPECT_TRUE(f.checksumOk) << f.raw;
        if (c.check) c.check(s);
    }
}

const test::FamilyCodes kEpsonSerialCodes = {{Answer::LineLost, 1}};

// Every way the answer to a sale, a payment or the close can go wrong on the line: the
// receipt fails at that line. The printer's replies carry nothing of the command they
// answer, so the reply to the command before, where it reads the same, is its answer.
TEST(EpsonSerialReceipts, AnAnswerThatGoesWrongFailsTheReceipt) {
    using test::Fault;
    // The three lines where a wrong answer matters most to the money. Each knows what must go out
    // before it, so the record can be compared as a whole.
    struct Line {
        const char* name;
        const char* match;
        Frames before;       // what goes out before the line whose answer is spoiled
        std::string itself;  // that line
        std::string named;   // the receipt's line, as the log names it
    };
    const std::string probe1 = "1/138/01", probe2 = "3/217/01";
    const std::string sale = "1/080/" + sale32("ACQUA", "0001000000000250011");
    const std::string payment = pay84("CONTANTE", "000000250", "1001");
    // The match is the beginning of the command, class and number, and so holds whatever the data
    // are. The name has a leading blank because it is put straight after "Riga non eseguita" in
    // the log.
    const Line lines[] = {
        {"sale", "1/080/", {probe1, probe2, "1/085/01"}, sale, " 'R,1,2.50,ACQUA,R1'"},
        {"payment", "1/084/", {probe1, probe2, "1/085/01", sale}, payment, " 'T,2.50,CONTANTE'"},
        {"close", "1/087/", {probe1, probe2, "1/085/01", sale, payment}, "1/087/01", " '-'"},
    };
    const std::string receipt = "N,1\r\nR,1,2.50,ACQUA,R1\r\nT,2.50,CONTANTE\r\n-\r\n";
    for (const Line& l : lines) {
        for (const Fault fault : test::kEveryFault) {
            // The trace names line and fault, since each pair runs on a server of its own.
            SCOPED_TRACE(std::string(l.name) + ": " + test::faultName(fault));
            ServerBench s(46, "", true);
            s.t.ctx.cfg.CfgSilent = true;
            // The fault switch gets the bench's clock, so a late answer is late in simulated time
            // and the test does not wait. The flood is held to 4 MiB to keep it finite.
            s.line.sim.faults.useClock(s.t.clock);
            s.line.sim.faults.setLate(std::chrono::milliseconds(test::kLateMs));
            s.line.sim.faults.setFloodLimit(4u << 20);
            s.line.sim.faults.arm(fault, l.match);
            const std::string result = s.run(receipt);
            // Without this a match that never met its command would let the run pass as a plain
            // receipt.
            EXPECT_TRUE(s.line.sim.faults.fired());
            // The printer's reply names neither its command nor its sequence number: another
            // command's reply in the place of this one's cannot be told and is taken as done.
            if (fault == Fault::Foreign) {
                EXPECT_EQ(result, kOk);
                continue;
            }
            // The message is the code's own (at a payment a time-out is a code the payments do
            // not know); the log names the line that failed. A line that hangs up is the
            // printers' internal error (1), as any failure of the port.
            const test::FaultOutcome own = test::outcomeOf(test::answerTo(fault), kEpsonSerialCodes);
            // The same fault can have another message at a payment than at a sale or the close, so
            // the expected outcome is adjusted for that line alone.
            const test::FaultOutcome outcome = l.itself == payment ? test::atPayment(own) : own;
            const std::string& message = outcome.message;
            EXPECT_EQ(result, "VER=1.0\r\nRESULT= 1\r\nMSG=" + message + "\r\n");
            EXPECT_NE(s.t.logText().find("Riga non eseguita" + l.named + ": " + message), std::string::npos)
                << s.t.logText();
            // Nothing after the line that failed, and that line went once.
            Frames expected = l.before;
            // The exact list also proves that the line was not sent again: a sale repeated after a
            // lost answer could be registered twice.
            expected.push_back(l.itself);
            EXPECT_EQ(s.line.sim.commands(), expected);
        }
    }
}

// The printer's own answers through the fault switch, as a technician tries them with
// quilmera2-sim: paper out (error 01) counts as done, as the printer's table has it, and the
// receipt goes on; the refusal (error 11, out of sequence) fails its line with the printer's
// code, and nothing after it goes out.
TEST(EpsonSerialReceipts, PaperOutAndARefusalAnswerAsThePrinterSays) {
    using test::Fault;
    const std::string probe1 = "1/138/01", probe2 = "3/217/01";
    const std::string sale = "1/080/" + sale32("ACQUA", "0001000000000250011");
    const std::string payment = pay84("CONTANTE", "000000250", "1001");
    // The eight frames of a receipt that goes well. The rows compare against a beginning of this
    // list: four reach as far as the sale, six as far as the close.
    const Frames whole = {probe1, probe2, "1/085/01", sale, payment, "1/087/01", "2/052/", "1/070/01"};
    const std::string refused = "VER=1.0\r\nRESULT= 1\r\nMSG=ERRORE DI SEQUENZA COMANDI!\r\n";
    struct Case {
        const char* name;
        Fault fault;
        const char* match;
        std::string result;
        std::string logged;  // in the log ("" for nothing to look for)
        std::size_t sent;    // frames of `whole` that went out
    } cases[] = {
        {"paper out at the sale", Fault::PaperOut, "1/080/", kOk, "", 8},
        {"paper out at the close", Fault::PaperOut, "1/087/", kOk, "", 8},
        {"refused sale", Fault::Refuse, "1/080/", refused, "Riga non eseguita 'R,1,2.50,ACQUA,R1': ERRORE DI SEQUENZA COMANDI!", 4},
        {"refused close", Fault::Refuse, "1/087/", refused, "Riga non eseguita '-': ERRORE DI SEQUENZA COMANDI!", 6},
    };
    const std::string receipt = "N,1\r\nR,1,2.50,ACQUA,R1\r\nT,2.50,CONTANTE\r\n-\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerBench s(46, "", true);
        s.t.ctx.cfg.CfgSilent = true;
        // The fault is armed once the server is connected, so it meets the receipt's own command
        // and not the connection traffic.
        s.line.sim.faults.arm(c.fault, c.match);
        EXPECT_EQ(s.run(receipt), c.result);
        EXPECT_TRUE(s.line.sim.faults.fired());
        if (!c.logged.empty()) {
            EXPECT_NE(s.t.logText().find(c.logged), std::string::npos) << s.t.logText();
        }
        // The count is made signed because it is added to an iterator. A refused sale leaves the
        // first four frames and a refused close the first six, without the two requests for the
        // state file.
        EXPECT_EQ(s.line.sim.commands(), Frames(whole.begin(), whole.begin() + static_cast<long>(c.sent)));
    }
}

// ---------------------------------------------------------------------------------------
// Client text in the frames

// ---------------------------------------------------------------------------------------
// Round trip: the sale and void records read back, at the fixed positions the printer reads
// them, to the fields the operation meant, for generated descriptions and for numbers inside
// and outside each field's range; or nothing goes out and the answer is 310.

std::vector<std::string> generatedTexts() {
    // Letters, digits and punctuation with STX, ETX, CR and an accented byte among them. The
    // control bytes are added as single characters so that an escape cannot run into the next
    // letter.
    const std::string alphabet = std::string("AZaz09 /-.,%") + '\x03' + '\x02' + '\r' + "\xE8";
    // The fixed seed and the plain remainder give the same texts in each run and with any standard
    // library, which a distribution object would not promise.
    std::mt19937 gen(30);
    // Three of the fixed texts have digits or look like the fields of a record, so a description
    // that slid into the quantity would be read back as a number. The last, forty digits, is
    // longer than its field of 32.
    std::vector<std::string> texts = {"", "2 PANINI", "99999R1OMAGGIO", std::string(40, '9')};
    for (int i = 0; i < 16; ++i) {
        std::string t;
        const int n = static_cast<int>(gen() % 45);
        for (int k = 0; k < n; ++k) t += alphabet[gen() % alphabet.size()];
        texts.push_back(t);
    }
    return texts;
}

TEST(EpsonSerialRoundTrip, SaleRecordsReadBackToTheirFields) {
    // Each row says whether its numbers fit the record. Those that do reach the edges: 9999.999 is
    // 9999999 thousandths, 9999999.99 is 999999999 cents, and 99 fills the department. Infinity
    // and 1e30 cannot be turned into an integer at all and must be refused like the rest.
    struct Numbers {
        float qta;
        double prezzo;
        std::int16_t reparto;
        bool fits;
    } numbers[] = {
        {1, 1.5, 1, true},          {2.5f, 9999999.99, 12, true}, {9999.999f, 0.01, 99, true},
        {10000, 1, 1, false},       {1, 10000000, 1, false},      {1, -1, 1, false},
        {1, 1, 100, false},         {1, 1, -1, false},            {std::numeric_limits<float>::infinity(), 1, 1, false},
        {1e30f, 1e6, 1, false},
    };
    for (const int model : {46, 25}) {
        const std::size_t w = 32;
        // Cleaning is off and the text limit, 40, is wider than the field, so the cut to 32 has to
        // come from the record itself.
        EpsonBench b(model, "CLEAN_CHARS_LEVEL=0\r\nMAXTEXTLEN=40\r\n", model == 46);
        for (const std::string& text : generatedTexts()) {
            for (const Numbers& n : numbers) {
                SCOPED_TRACE(std::to_string(model) + " [" + epson::printableText(text) + "] " + std::to_string(n.qta) +
                             " " + std::to_string(n.prezzo) + " R" + std::to_string(n.reparto));
                // A new receipt for each line; its frames are then cleared, so a refused line can
                // be checked against an empty record.
                open(b);
                b.clear();
                const std::int32_t r = b.reg.InviaRiga(n.qta, eur(n.prezzo), n.reparto, text, {}, 0);
                b.t.pump.doEvents();
                Frames vendite;
                for (const std::string& f : b.sent())
                    if (f.rfind("1/08", 0) == 0) vendite.push_back(f);
                if (!n.fits) {
                    EXPECT_EQ(r, 310);
                    EXPECT_TRUE(b.sent().empty()) << b.sent().front();
                    continue;
                }
                EXPECT_EQ(r, 0);
                // Stops the test here when it fails, because the next lines read the first
                // element.
                ASSERT_EQ(vendite.size(), 1u);
                const std::string& f = vendite[0];
                // "1/080/", operator, description, quantity, price, department, "1".
                ASSERT_EQ(f.size(), 6 + 2 + w + 7 + 9 + 2 + 1) << f;
                EXPECT_EQ(f.substr(0, 8), "1/080/01");
                // The description as printed (cleaned, no control byte), cut to its field.
                std::string pulito = text;
                // The same two steps as in the driver: the text is cleaned at level 0, then its
                // control bytes go, and the cut to the field comes last. Cutting first would leave
                // gaps where the control bytes were.
                pulito = epson::printableText(PulisciTesto(pulito, 0, false));
                EXPECT_EQ(f.substr(8, w), fitted(pulito, static_cast<int>(w)));
                // The quantity is widened to double before it is multiplied, so 9999.999 rounds to
                // 9999999.
                EXPECT_EQ(std::stoll(f.substr(8 + w, 7)), std::llround(n.qta * 1000.0));
                EXPECT_EQ(std::stoll(f.substr(15 + w, 9)), std::llround(n.prezzo * 100));
                EXPECT_EQ(std::stoi(f.substr(24 + w, 2)), n.reparto);
                EXPECT_EQ(f.substr(26 + w), "1");
            }
        }
    }
}

TEST(EpsonSerialRoundTrip, VoidAndReturnNumbersReadBackOrAreRefused) {
    // Both sides of the four-digit field: 0 and 9999 are accepted, -1 and 10000 refused, and 32767
    // is the largest the parameter can hold.
    const std::int16_t numbers[] = {1, 34, 9999, 0, -1, -34, 10000, 32767};
    for (const std::int16_t doc : numbers) {
        // The closure is tried once with a good value and once with the same value as the
        // document, so that one bad number and two bad numbers are both covered.
        for (const std::int16_t z : {std::int16_t{12}, doc}) {
            SCOPED_TRACE(std::to_string(doc) + " " + std::to_string(z));
            const bool fits = doc >= 0 && doc <= 9999 && z >= 0 && z <= 9999;
            for (const bool annullo : {true, false}) {
                EpsonBench b(46);
                b.clear();
                // The serial number names another printer, so the driver need not ask for its own
                // and a refused call leaves the line empty.
                const std::int32_t r = annullo ? b.reg.AnnullaDocumento(kData, doc, z, {}, "77XAB123456", "")
                                               : b.reg.InviaAperturaPraticaReso(kData, doc, z, "77XAB123456", "");
                b.t.pump.doEvents();
                if (!fits) {
                    EXPECT_EQ(r, 310);
                    EXPECT_TRUE(b.sent().empty()) << b.sent().front();
                    continue;
                }
                Frames annunci;
                for (const std::string& f : b.sent())
                    if (f.rfind("1/078/", 0) == 0) annunci.push_back(f);
                ASSERT_EQ(annunci.size(), 1u);
                // "0140001VOID " or "0140101REFUND ", then closure, document, date, serial number.
                const std::string dati = annunci[0].substr(6);
                const std::string testa = annullo ? "0140001VOID " : "0140101REFUND ";
                ASSERT_EQ(dati.substr(0, testa.size()), testa);
                const std::string rif = dati.substr(testa.size());
                EXPECT_EQ(rif, layout::formatNumber(static_cast<long long>(z), "0000") + " " +
                                   layout::formatNumber(static_cast<long long>(doc), "0000") + " 05052024 77XAB123456");
            }
        }
    }
}

// Whether every byte the driver wrote since the last clear was a well-formed frame (STX, a
// body free of control bytes, a right checksum, ETX) or an acknowledgement.
::testing::AssertionResult onlyWholeFrames(const EpsonBench& b) {
    // A control byte inside a text shows in one of three ways: an ETX ends the frame early and
    // leaves stray bytes, the shortened frame has a wrong checksum, or the byte sits in the body
    // of a frame that is otherwise right. Each is tested here.
    for (const std::string& e : b.sim.events)
        if (e.rfind("junk", 0) == 0) return ::testing::AssertionFailure() << "stray bytes: " << e;
    for (const auto& f : b.sim.frames) {
        if (!f.checksumOk) return ::testing::AssertionFailure() << "bad checksum: " << f.raw;
        const std::string body = f.raw.substr(1, f.raw.size() - 2);
        if (hasControlByte(body)) return ::testing::AssertionFailure() << "control byte in " << f.raw;
    }
    return ::testing::AssertionSuccess();
}

// Every kind of receipt text against every byte that means something on the line, at
// cleaning level 0: a printed text goes out as if its control bytes had never been there,
// in the same frames; a code that must reach the printer exactly is refused with 310 and
// nothing of its operation goes out.
TEST(EpsonSerialTextGuard, NoReceiptTextSplitsAFrame) {
    // One way for text to enter a frame. The flag separates printed text, which loses its control
    // bytes, from codes, which are refused; the first function prepares the printer and the second
    // makes the call under test.
    struct Kind {
        const char* name;
        bool refused;
        std::function<void(EpsonBench&)> before;
        std::function<std::int32_t(EpsonBench&, const std::string&)> call;
    };
    auto openReceipt = [](EpsonBench& b) { open(b); };
    auto openNonFiscal = [](EpsonBench& b) { b.reg.InviaAperturaScontrinoNF(0); };
    auto nothing = [](EpsonBench&) {};
    const Kind kinds[] = {
        {"sale description", false, openReceipt,
         [](EpsonBench& b, const std::string& t) { return b.reg.InviaRiga(2, eur(1.5), 1, t, {}, 10); }},
        {"sale description, non-fiscal", false, openNonFiscal,
         [](EpsonBench& b, const std::string& t) { return b.reg.InviaRiga(1, eur(1.5), 1, t, {}, 0); }},
        {"text line", false, openReceipt, [](EpsonBench& b, const std::string& t) { return b.reg.InviaTesto(t); }},
        {"text line, non-fiscal", false, openNonFiscal,
         [](EpsonBench& b, const std::string& t) { return b.reg.InviaTesto(t); }},
        {"display", false, nothing, [](EpsonBench& b, const std::string& t) { return b.reg.Display(t, t, 3); }},
        {"courtesy line", false, nothing, [](EpsonBench& b, const std::string& t) { return b.reg.InviaVarCourtesy(t); }},
        {"header", false, nothing,
         [](EpsonBench& b, const std::string& t) {
             // The call runs on two benches, and each of them shows the question, so the box is
             // announced with the call and not in the preparation.
             b.t.ui.expect("Intestazione corretta?", IDNO);
             return b.reg.InviaIntestazione({t, "Bar"});
         }},
        {"non-fiscal tender", false, openNonFiscal,
         [](EpsonBench& b, const std::string& t) {
             Currency a = eur(1);
             std::int16_t n = 2;
             return b.reg.InviaTotale(a, t, n);
         }},
        {"tax code", true, openReceipt,
         [](EpsonBench& b, const std::string& t) { return b.reg.InviaCodiceFiscale(t); }},
        {"lottery code", true, nothing, [](EpsonBench& b, const std::string& t) { return open(b, t); }},
        {"barcode", true, openNonFiscal,
         [](EpsonBench& b, const std::string& t) { return b.reg.InviaBarcodeEx("CODE128", 50, true, t); }},
        {"void reference", true, nothing,
         [](EpsonBench& b, const std::string& t) { return b.reg.AnnullaDocumentoSpeciale(kData, t, ""); }},
        {"void serial number", true, nothing,
         [](EpsonBench& b, const std::string& t) { return b.reg.AnnullaDocumento(kData, 34, 12, {}, t, ""); }},
        {"return lottery code", true, nothing,
         [](EpsonBench& b, const std::string& t) { return b.reg.InviaAperturaPraticaReso(kData, 34, 12, "", t); }},
    };
    // The frame bytes, line noise, and a whole second frame (a fiscal closure) inside a text.
    const std::string delimiters[] = {
        std::string("\x02"), "\x03", "\x06", "\x15", std::string(1, '\0'), "\x7F", "\x1B", "\r\n",
        "\x03\x02" "01E3002" "01" "\x03",
    };
    // The display is on, so the sale and the other operations are also tested on the text they
    // show there.
    const std::string ini = "CLEAN_CHARS_LEVEL=0\r\nDISPLAYON=1\r\n";
    for (const Kind& k : kinds) {
        for (const std::string& d : delimiters) {
            SCOPED_TRACE(std::string(k.name) + " with " + epson::printableText(d) + " (" +
                         std::to_string(static_cast<unsigned char>(d[0])) + ")");
            // The byte stands in the middle, with good text on both sides, so trimming the ends
            // cannot remove it by accident.
            const std::string text = "AB12" + d + "CD34";
            EpsonBench hostile(46, ini);
            k.before(hostile);
            hostile.clear();
            const std::int32_t r = k.call(hostile, text);
            hostile.t.pump.doEvents();
            EXPECT_TRUE(onlyWholeFrames(hostile));
            if (k.refused) {
                EXPECT_EQ(r, 310);
                // The record was cleared after the preparation, so an empty list means that no
                // part of the operation went out, not even a display message.
                EXPECT_TRUE(hostile.sim.frames.empty()) << hostile.sent().front();
                continue;
            }
            // A second bench with the same preparation gets the text already free of control
            // bytes. Result and frames must agree, so a removed byte leaves no blank and shifts no
            // field.
            EpsonBench plain(46, ini);
            k.before(plain);
            plain.clear();
            EXPECT_EQ(r, k.call(plain, epson::printableText(text)));
            plain.t.pump.doEvents();
            EXPECT_EQ(hostile.sent(), plain.sent());
        }
    }
}

}  // namespace
}  // namespace q2
