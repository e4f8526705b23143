// The Olivetti GES/RT drivers (models 16, 35, 36, 43, 44) through the facade against the
// register simulator: the configuration each class reads, the commands and fields of every
// operation, results, the running total, the pending codes and the LASTSCO file.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/numbers.h"
#include "olivetti_bench.h"
#include "platform/operator_ui.h"
#include "support/recording_windows.h"

namespace q2 {
namespace {

using test::eur;
using test::OlivettiAnswer;
using test::OlivettiBench;
using Kind = OlivettiAnswer::Kind;
using Frames = std::vector<std::string>;

const int kAllModels[] = {16, 35, 36, 43, 44};
const int kRtModels[] = {35, 36, 43, 44};
// The frames carry only the day, as "05032024"; the time of 14:30 does not appear in any expected
// field.
const DateTime kMarch5{2024, 3, 5, 14, 30, 0};

// A sale line "1021"/"1023" with its thirteen fields.
std::string sale(const std::string& cmd, const std::string& dept, const std::string& desc, const std::string& price,
                 const std::string& qty, bool zero = false) {
    // Thirteen fields follow the command, and the empty ones keep their separators, so a sale with
    // a quantity ends in "|". The last field becomes "1" only for the zero-quantity form, whose
    // quantity field is empty.
    return cmd + "|1||" + dept + "||1|" + desc + "|" + price + "|" + qty + "|||||" + (zero ? "1" : "");
}
std::string text(const std::string& line) { return "112|" + line + "|0|1|3"; }

// InviaTotale may rewrite the amount it is given, as cash rounding does, so it needs a variable.
// The helper drops the rewritten value; a test that checks rounding has to call the facade with
// its own Currency.
std::int32_t pay(OlivettiBench& b, double amount, const std::string& type, std::int16_t number = 0) {
    Currency a = eur(amount);
    return b.reg.InviaTotale(a, type, number);
}
// Whatever the call leaves in n, or in this copy of the code, is lost here. Tests look at the
// driver's pending code to see what the opening kept.
std::int32_t open(OlivettiBench& b, std::string lotteria = "") {
    std::int32_t n = 0;
    return b.reg.InviaAperturaScontrino(n, lotteria);
}

// ---------------------------------------------------------------------------------------
// Configuration

TEST(OlivettiDriver, CreationReadsTheClassSection) {
    // Each row gives the INI lines and the settings the driver must hold once made. In closeMode,
    // 1 closes with both "1080|10" and "1081", 2 with "1081" alone, and 0 leaves the closure to be
    // done by hand, as the closure test further down shows in frames.
    struct Case {
        int model;
        std::string ini;
        std::int16_t timeout;
        std::int32_t closeMode;
        std::string modello;
        bool sysModal;
    };
    // The same line can give different values by class. TIMEOUT=3 is raised to 10 on model 35 but
    // stays 3 on model 36, whose default is 5. FISCCLOSEMODE=cmd1080 gives 2 on model 35 and 3 on
    // model 36. An entry that is present but empty is not the same as a missing one: model 44 then
    // gets 2. MODELLO is trimmed and put in upper case. SYSMODALMSG=1.0 turns the flag on for
    // model 35, while Y leaves it off for model 43.
    const Case cases[] = {
        {16, "", 10, 1, "", false},
        {35, "TIMEOUT=3\r\nFISCCLOSEMODE=cmd1080\r\n", 10, 2, "", false},
        {35, "TIMEOUT=25\r\nMODELLO= nettuna500\r\nSYSMODALMSG=1.0\r\n", 25, 1, "NETTUNA500", true},
        {36, "TIMEOUT=3\r\nFISCCLOSEMODE=cmd1080\r\n", 3, 3, "", false},
        {36, "", 5, 1, "", false},
        {43, "FISCCLOSEMODE=none\r\nSYSMODALMSG=Y\r\n", 10, 0, "", false},
        {44, "FISCCLOSEMODE=\r\n", 10, 2, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.model) + " " + c.ini);
        OlivettiBench b(c.model, c.ini);
        auto& d = b.driver();
        EXPECT_EQ(d.link().Timeout, c.timeout);
        EXPECT_EQ(d.ModoChiusuraFiscale(), c.closeMode);
        EXPECT_EQ(d.Modello(), c.modello);
        EXPECT_EQ(d.link().fSysModalMsg, c.sysModal);
        // The addresses are compared: the driver must refer to the very entry capsOf returns, not
        // to a copy with equal values.
        EXPECT_EQ(&d.caps(), &capsOf(c.model));
        EXPECT_STREQ(b.reg.driverCaps().className, capsOf(c.model).className);
    }
}

// The probe runs while the driver is being made. Model 44 has its TCP connection by then and keeps
// the serial number; model 43 has no open port, so the eleven dashes that stand for an unknown
// number remain until something reads it later.
TEST(OlivettiDriver, TheRt15ClassesProbeTheRegisterWhenMade) {
    OlivettiBench serial(43);
    EXPECT_EQ(serial.driver().MatricolaECR(), "-----------");  // no port yet while it is made
    OlivettiBench tcp(44, "ID_BUONO_MULTIUSO=77\r\nMULTI_TICKET=1\r\n");
    EXPECT_EQ(tcp.driver().MatricolaECR(), "72MU1234567");
    EXPECT_EQ(tcp.driver().IdBuonoMultiuso(), "77");
    EXPECT_TRUE(tcp.driver().fMultiTicket());
}

TEST(OlivettiDriver, TheDbgSwitchShowsHowFarTheSettingsWent) {
    struct Case {
        int model;
        std::vector<std::string> boxes;
    };
    // Model 43 shows the closing box without the opening one, and models 16 and 35 show neither,
    // so the lists cannot be merged into one for every class.
    const Case cases[] = {
        {16, {}},
        {35, {}},
        {36, {"Inizio lettura INI", "Termine lettura INI"}},
        {43, {"Termine lettura INI"}},
        {44, {"Inizio lettura INI", "Termine lettura INI"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        // The switch and the expected boxes must be set in the prepare callback, because selecting
        // the model at the end of the bench's constructor already makes the driver and shows the
        // boxes.
        OlivettiBench b(c.model, "", true, [&](OlivettiBench& bench) {
            bench.t.ctx.fDbg = true;
            for (const std::string& box : c.boxes) bench.t.ui.expect(box, IDOK, "olivetti.dbg");
        });
        // The bench's destructor checks that the expected boxes came; this count also catches a
        // box nobody expected.
        EXPECT_EQ(b.t.ui.shown.size(), c.boxes.size());
    }
    OlivettiBench quiet(44);
    EXPECT_TRUE(quiet.t.ui.shown.empty());
}

// The mouse pointer of the creation, in order with the boxes. Each change first lets the
// simulator take what is pending, and notes how many connections it has accepted by then.
struct PointerAtCreation : test::RecordingMousePointer {
    // The base class and this one write to the same vector. setBusy depends on that when it
    // extends the entry the base has just added.
    PointerAtCreation(std::vector<std::string>& sink, OlivettiBench& bench)
        : RecordingMousePointer(sink), events(sink), b(bench) {}
    // Pending events run first, so that a connection already made is accepted and counted before
    // the note is taken. The base then adds "busy" or "default" and the count is appended:
    // "busy@0" followed by "default@1" means the connection was opened while the hourglass was on.
    void setBusy(bool on) override {
        b.t.pump.doEvents();
        RecordingMousePointer::setBusy(on);
        events.back() += "@" + std::to_string(b.sim.connections);
    }
    std::vector<std::string>& events;
    OlivettiBench& b;
};

// The context gets a plain pointer and the box callback keeps references, so the caller owns both
// objects. The events vector and the unique_ptr must be declared before the bench, to be destroyed
// after it. A box that appears under the hourglass is noted with " (busy)", which makes the
// comparison of events fail.
void recordAtCreation(OlivettiBench& bench, std::vector<std::string>& events,
                      std::unique_ptr<PointerAtCreation>& pointer) {
    pointer = std::make_unique<PointerAtCreation>(events, bench);
    bench.t.ctx.mousePointer = pointer.get();
    bench.t.ui.onBox = [&events, p = pointer.get()](const MessageBoxRequest& box) {
        events.push_back(box.text + (p->busy ? " (busy)" : ""));
    };
}

TEST(OlivettiDriver, TheHourglassCoversTheConnectionAndTheSettings) {
    struct Case {
        int model;
        std::vector<std::string> boxes;   // with /DBG
        std::vector<std::string> events;  // pointer and boxes, in order
    };
    // On the TCP models the first box comes before the hourglass and the last one after it. Model
    // 43 puts back the default pointer without having set the hourglass, and models 16 and 35 do
    // not touch the pointer.
    const Case cases[] = {
        {16, {}, {}},
        {35, {}, {}},
        {36, {"Inizio lettura INI", "Termine lettura INI"},
         {"Inizio lettura INI", "busy@0", "default@1", "Termine lettura INI"}},
        {43, {"Termine lettura INI"}, {"default@0", "Termine lettura INI"}},
        // The serial-number probe of model 44 runs inside too: its connection is open by then.
        {44, {"Inizio lettura INI", "Termine lettura INI"},
         {"Inizio lettura INI", "busy@0", "default@1", "Termine lettura INI"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        std::vector<std::string> events;
        std::unique_ptr<PointerAtCreation> pointer;
        OlivettiBench b(c.model, "", true, [&](OlivettiBench& bench) {
            bench.t.ctx.fDbg = true;
            recordAtCreation(bench, events, pointer);
            for (const std::string& box : c.boxes) bench.t.ui.expect(box, IDOK, "olivetti.dbg");
        });
        EXPECT_EQ(events, c.events);
        EXPECT_FALSE(pointer->busy);
    }
}

// With connections refused the count stays at 0 in every note, so the order of the events alone
// tells the story: a first attempt, Yes, a second attempt, No, the notice that the program goes
// on, then the settings.
TEST(OlivettiDriver, TheConnectionQuestionsComeWithTheDefaultPointer) {
    std::vector<std::string> events;
    std::unique_ptr<PointerAtCreation> pointer;
    const std::string retry = "Non riesco a collegarmi al registratore di cassa. Riprovo?";
    const std::string goOn = "Quilmera2 prosegue ugualmente, ma potrebbe non essere in grado di emettere scontrini";
    OlivettiBench b(44, "", true, [&](OlivettiBench& bench) {
        // Refusal has to be in place before the model is selected, since the first attempt to
        // connect is part of making the driver.
        bench.sim.refuseConnections();
        recordAtCreation(bench, events, pointer);
        // The answers are used in order: IDYES brings one more attempt and the same question
        // again, IDNO ends the attempts and leads to the notice.
        bench.t.ui.expect(retry, IDYES).expect(retry, IDNO).expect(goOn);
    });
    // Each question comes with the default pointer and the retry after Yes keeps it; after No
    // the hourglass is back until the settings are read (the probe finds no connection).
    EXPECT_EQ(events, (std::vector<std::string>{"busy@0", "default@0", retry, "default@0", retry, goOn, "busy@0",
                                                "default@0"}));
    EXPECT_FALSE(pointer->busy);
}

// The bench is a temporary whose constructor throws, so its destructor, with its check on the
// boxes, does not run. The pointer outlives it but still holds a reference to the destroyed bench:
// afterwards a test may read busy, but must not call setBusy.
TEST(OlivettiDriver, ACreationThatFailsLeavesTheDefaultPointer) {
    for (int model : {36, 44}) {
        SCOPED_TRACE(model);
        std::vector<std::string> events;
        std::unique_ptr<PointerAtCreation> pointer;
        // A TIMEOUT beyond 16 bits fails the creation after the connection.
        EXPECT_THROW(OlivettiBench(model, "TIMEOUT=99999\r\n", true,
                                   [&](OlivettiBench& bench) { recordAtCreation(bench, events, pointer); }),
                     RunError);
        // An ASSERT, because the two lines below index the vector and must not run on a shorter
        // one.
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0], "busy@0");
        // Only the beginning is compared, which leaves the number of connections accepted by the
        // time of the failure open.
        EXPECT_EQ(events[1].rfind("default", 0), 0u);
        EXPECT_FALSE(pointer->busy);
    }
}

// ---------------------------------------------------------------------------------------
// Register state

TEST(OlivettiDriver, ConnectionCheckSerialNumberAndQueries) {
    // The steps share one bench and build on each other: the frames expected further down are the
    // sum of the check and the queries above them. "1033" belongs to the check and "1302|1" to
    // MAT; the lower-case name and LASTSCO are answered without asking the register, so names are
    // matched by case.
    for (int model : kAllModels) {
        SCOPED_TRACE(model);
        OlivettiBench b(model);
        EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 0);
        // The check outside a receipt writes no result file.
        EXPECT_EQ(b.result(), "<none>");
        EXPECT_EQ(b.reg.Query("MAT"), "72MU1234567");
        EXPECT_EQ(b.reg.Query("mat"), "mat: ERR NOT_SUPPORTED");
        EXPECT_EQ(b.reg.Query("LASTSCO"), "NUM: ERR NOT_SUPPORTED\r\nTOT: ERR NOT_SUPPORTED");
        EXPECT_EQ(b.sent(), (Frames{"1033", "1302|1"}));
        // Only the serial RT classes keep what GetSerialNo read.
        if (model != 16) {
            // Model 44 is in the list because it already has the number from the probe at
            // creation, not because of this query. On model 36 the query returns the number but
            // the driver does not keep it.
            EXPECT_EQ(b.driver().MatricolaECR() == "72MU1234567", model == 35 || model == 43 || model == 44);
        }
        // The last argument limits the script to one answer; later requests get the simulator's
        // normal one.
        b.sim.on("1302", OlivettiAnswer::status("3"), 1);
        EXPECT_EQ(b.reg.Query("MAT"), "MAT: ERR ERR NOT_SUPPORTED");
        // With fNoTest set the check reports success without sending anything, so a result of 0
        // then says nothing about the register.
        b.driver().fNoTest = true;
        b.clear();
        EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 0);
        EXPECT_TRUE(b.sent().empty());
    }
}

// The probe goes in steps: "1064" asks whether there is an RT at all, "5300|1" its level, "1302|1"
// its serial number. An answer of "0" to the first ends the probe there.
TEST(OlivettiDriver, TheRtProbe) {
    OlivettiBench b(36);
    EXPECT_TRUE(b.rt().IsRT());
    EXPECT_EQ(b.sent(), (Frames{"1064", "5300|1", "1302|1"}));
    EXPECT_EQ(b.driver().MatricolaECR(), "72MU1234567");

    b.clear();
    b.sim.rtProbe = "0";
    EXPECT_FALSE(b.rt().IsRT());
    EXPECT_EQ(b.sent(), (Frames{"1064"}));

    b.clear();
    b.sim.rtProbe = "1";
    b.sim.rtLevel = "2";
    b.sim.matricola = "72MU0000001";
    // Level 2 is not enough to count as RT, yet the serial number is still read and replaces the
    // earlier one. Callers can therefore rely on the number being refreshed even when the result
    // is false.
    EXPECT_FALSE(b.rt().IsRT());
    EXPECT_EQ(b.driver().MatricolaECR(), "72MU0000001");

    b.sim.rtLevel = "4";
    // If the serial number cannot be read the result still follows the level, but the number read
    // before is dropped and the dashes come back, so no old number is left over.
    b.sim.on("1302", OlivettiAnswer::status("3"), 1);
    EXPECT_TRUE(b.rt().IsRT());
    EXPECT_EQ(b.driver().MatricolaECR(), "-----------");
}

TEST(OlivettiDriver, LastScoAfterTheReceipt) {
    struct Case {
        const char* closure;
        const char* receipt;
        std::string line;
    };
    // The line is the closure number plus one and the receipt number, each padded to four digits:
    // "0123" and "7" give 0124 and 0007. Four is a minimum and not a cut: "9999" becomes 10000,
    // and with 0012 the line has nine digits.
    const Case cases[] = {
        {"0123", "7", "01240007\r\n"},
        {"9999", "12", "100000012\r\n"},
        {"", "7", "00000000\r\n"},     // not a number: the line of a failed request
        {"12a", "7", "00000000\r\n"},
        {"5", "x", "00000000\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.closure) + "/" + c.receipt);
        OlivettiBench b(35);
        b.sim.closure = c.closure;
        b.sim.receipt = c.receipt;
        EXPECT_EQ(b.reg.InviaChiusuraScontrino(0), 0);
        EXPECT_EQ(b.lastSco(), c.line);
    }
    OlivettiBench failing(36);
    // The key "1302/10" scripts only the requests whose first field is 10, that is the counters,
    // and leaves the serial number request "1302|1" alone. The failed reading changes the file,
    // not the result of the closing, which stays 0.
    failing.sim.on("1302/10", OlivettiAnswer::status("3"));
    EXPECT_EQ(failing.reg.InviaChiusuraScontrino(0), 0);
    EXPECT_EQ(failing.lastSco(), "00000000\r\n");

    // The bench sets CfgWrStatoRT to 1 before it calls prepare, so the value given here wins. With
    // 0 the counters are not requested and no file is written; the closing on model 35 has no
    // command of its own, hence no frames at all.
    OlivettiBench off(35, "", true, [](OlivettiBench& bench) { bench.t.ctx.cfg.CfgWrStatoRT = 0; });
    EXPECT_EQ(off.reg.InviaChiusuraScontrino(0), 0);
    EXPECT_TRUE(off.sent().empty());
    EXPECT_EQ(off.lastSco(), "<none>");

    // The value 2 adds a second line with the serial number. No "1302|1" is among the frames: the
    // number is the one kept from the probe at creation.
    OlivettiBench withSerial(44, "", true, [](OlivettiBench& bench) { bench.t.ctx.cfg.CfgWrStatoRT = 2; });
    EXPECT_EQ(withSerial.reg.InviaChiusuraScontrino(0), 0);
    EXPECT_EQ(withSerial.sent(), (Frames{"1323", "1302|10|40", "1302|10|40", "1302|10|30"}));
    EXPECT_EQ(withSerial.lastSco(), "01240045\r\n72MU1234567\r\n");
}

// ---------------------------------------------------------------------------------------
// Documents

TEST(OlivettiDriver, FiscalOpeningByClass) {
    struct Case {
        int model;
        std::string ini;
        bool rt;
        Frames frames;
    };
    // CMD_1020_1_FIELD shortens the opening on model 35 and is ignored on model 36. Outside RT
    // mode model 43 runs the whole probe before it opens; in RT mode it opens at once.
    const Case cases[] = {
        {16, "", true, {"1020|1||"}},
        {35, "", true, {"1020|1||"}},
        {35, "CMD_1020_1_FIELD=1\r\n", true, {"1020|1"}},
        {36, "CMD_1020_1_FIELD=1\r\n", true, {"1020|1||"}},
        {43, "", true, {"1322|2"}},
        {43, "", false, {"1064", "5300|1", "1302|1", "1322|2"}},
        {44, "", true, {"1322|2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.model) + " " + c.ini + (c.rt ? " RT" : " MF"));
        OlivettiBench b(c.model, c.ini, c.rt);
        EXPECT_EQ(open(b, "ABCDEFGH"), 0);
        EXPECT_EQ(b.sent(), c.frames);
        // On these classes the code is only stored by the opening. It goes to the register with
        // the first payment, so it appears in none of the frames above.
        if (c.model == 43 || c.model == 44) {
            EXPECT_EQ(b.driver().CodiceLotteriaPendente(), "ABCDEFGH");
        }
    }
}

// A sale the register left unanswered may still reach it once it goes on: the next document
// opens only once the register has answered the status request "1033". A late answer to the
// sale, come first, names the sale and is not taken for the request's: that document fails
// with nothing of it sent. The request answered, the receipt, then a non-fiscal document,
// open as usual. Over TCP the unanswered frame goes with the connection: no request.
TEST(OlivettiDriver, AfterACommandLeftUnansweredADocumentOpensOnceTheRegisterAnswersItsStatus) {
    for (int model : kAllModels) {
        SCOPED_TRACE(model);
        const bool serial = !test::isTcpModel(model);
        const std::string opening = model == 43 || model == 44 ? "1322|2" : "1020|1||";
        OlivettiBench b(model);
        // Only the first sale is left unanswered. InviaRiga then returns 60, the result these
        // tests expect for silence.
        b.sim.on("1021", OlivettiAnswer::of(Kind::Silence), 1);
        EXPECT_EQ(open(b), 0);
        EXPECT_EQ(b.reg.InviaRiga(1, eur(2.5), 1, "ACQUA", {}, 0), 60);
        b.clear();

        if (serial) {
            // The answer to the status request is preceded by an ACK byte and a complete reply
            // that names "1021", as if the register had caught up with the sale only now. Status
            // 10 is what the opening returns when that reply comes first.
            b.sim.on("1033", OlivettiAnswer::status("0").first("\x06" + b.sim.frameBytes("1021", {"0"})), 1);
            EXPECT_EQ(open(b), 10);
            EXPECT_EQ(b.sent(), Frames{"1033"});
            b.clear();
        }
        EXPECT_EQ(open(b), 0);
        // The extra parentheses keep the comma of the braced list from being read as a separator
        // of macro arguments; the lists in the other checks have them for the same reason.
        EXPECT_EQ(b.sent(), serial ? (Frames{"1033", opening}) : Frames{opening});
        b.clear();
        // No "1033" comes before this opening: one good answer settles the doubt, and later
        // documents start directly.
        EXPECT_EQ(b.reg.InviaAperturaScontrinoNF(0), 0);
        EXPECT_EQ(b.sent(), Frames{"1320|2"});
    }
}

TEST(OlivettiDriver, ReceiptClosingByClass) {
    OlivettiBench rt(35);
    rt.t.ctx.fResoInCorso = rt.t.ctx.fAnnulloEseguito = true;
    // Without a count the script holds for every "1302", so both counters fail. The closing still
    // returns 0 and must reset the two flags, otherwise the next receipt would start as part of a
    // return.
    rt.sim.on("1302", OlivettiAnswer::of(Kind::Silence));
    EXPECT_EQ(rt.reg.InviaChiusuraScontrino(0), 0);  // a register that does not answer still closes
    EXPECT_FALSE(rt.t.ctx.fResoInCorso);
    EXPECT_FALSE(rt.t.ctx.fAnnulloEseguito);

    // RT 1.5: the close command's result is the receipt's, and counters follow only a close.
    OlivettiBench rt15(43);
    // Here the closing has its own command, "1323". When it fails its result is returned, the
    // counters are not read and no LASTSCO file is written.
    rt15.sim.on("1323", OlivettiAnswer::status("3"), 1);
    EXPECT_EQ(rt15.reg.InviaChiusuraScontrino(0), 1);
    EXPECT_EQ(rt15.sent(), (Frames{"1323"}));
    EXPECT_EQ(rt15.lastSco(), "<none>");

    // Model 16 sends nothing when a receipt is closed, unless MODELLO names the register with the
    // short form. In that case it reads the total with "1302|10|1" and writes it to both displays,
    // "312" and "212", with twelve blanks on the second line.
    OlivettiBench ges(16);
    EXPECT_EQ(ges.reg.InviaChiusuraScontrino(0), 0);
    EXPECT_TRUE(ges.sent().empty());
    OlivettiBench nettuna(16, "MODELLO=NETTUNA500\r\n");
    EXPECT_EQ(nettuna.reg.InviaChiusuraScontrino(0), 0);
    const std::string blanks(12, ' ');
    EXPECT_EQ(nettuna.sent(), (Frames{"1302|10|1", "312|1|Totale 12,50", "312|2|" + blanks, "212|1|Totale 12,50",
                                      "212|2|" + blanks}));
}

TEST(OlivettiDriver, NonFiscalDocument) {
    for (int model : kAllModels) {
        SCOPED_TRACE(model);
        OlivettiBench b(model);
        b.t.ctx.fScontrinoNF = false;
        if (model == 43 || model == 44) {
            open(b, "LOTTERY1");
            b.clear();
        }
        // The opening is left unanswered on purpose: the flags checked next must be right even
        // when the call fails with 60.
        b.sim.on("1320", OlivettiAnswer::of(Kind::Silence));
        EXPECT_EQ(b.reg.InviaAperturaScontrinoNF(0), 60);
        b.sim.clearScripts();
        // Every class but model 16 marks the document as non-fiscal even though its opening
        // failed. The scripts are cleared first so that the closing below gets a normal answer.
        EXPECT_EQ(b.t.ctx.fScontrinoNF, model != 16);
        // A lottery code never outlives its receipt.
        EXPECT_EQ(b.driver().CodiceLotteriaPendente(), "");
        EXPECT_EQ(b.reg.InviaChiusuraScontrinoNF(0), 0);
        EXPECT_EQ(b.sent().back(), "1321");
    }
}

// ---------------------------------------------------------------------------------------
// Sale lines and subtotal

TEST(OlivettiDriver, SaleLinesAndTheirAdjustments) {
    struct Case {
        const char* name;
        float qta;
        double prezzo;
        double scontoValore;
        float sconto;
        Frames frames;
        double total;
    };
    // A percentage wins over a value: 10 less 33.33% is 6.667, counted as 6.67, and the value 2 is
    // ignored. At 150 or -100 the percentage does not count and the value is used, so 10 less 2 is
    // 8, and 10 with -1.5 is 11.5. Exactly 100 is still a percentage. A negative quantity becomes
    // "1023" with the quantity positive and the amount subtracted: -2 by 5 is -10. The total works
    // on the full price: 1.2345 by 0.5 is 0.61725, counted as 0.62, while the frame shows 1.23.
    const Case cases[] = {
        {"plain", 1, 2.5, 0, 0, {sale("1021", "3", "ACQUA", "2.50", "1")}, 2.5},
        {"zero quantity", 0, 2.5, 0, 10, {sale("1021", "3", "ACQUA", "2.50", "", true), "1025|1|0|SCONTO 10%|10"}, 0},
        {"goods back", -2, 5, 0, 0, {sale("1023", "3", "ACQUA", "5.00", "2")}, -10},
        {"half", 0.5f, 1.2345, 0, 0, {sale("1021", "3", "ACQUA", "1.23", ".5")}, 0.62},
        {"one and a half", 1.5f, -3, 0, 0, {sale("1021", "3", "ACQUA", "-3.00", "1.5")}, -4.5},
        {"percent", 1, 10, 2, 33.33f, {sale("1021", "3", "ACQUA", "10.00", "1"), "1025|1|0|SCONTO 33.33%|33.33"}, 6.67},
        {"surcharge", 1, 20, 0, -5, {sale("1021", "3", "ACQUA", "20.00", "1"), "1025|3|0|MAGG. 5%|5"}, 21},
        {"by value", 1, 10, 2, 150, {sale("1021", "3", "ACQUA", "10.00", "1"), "1025|2|0|SCONTO ASS.|2"}, 8},
        {"surcharge by value", 1, 10, -1.5, -100,
         {sale("1021", "3", "ACQUA", "10.00", "1"), "1025|4|0|MAGG. ASS.|1.5"}, 11.5},
        {"all of it", 1, 8, 0, 100, {sale("1021", "3", "ACQUA", "8.00", "1"), "1025|1|0|SCONTO 100%|100"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OlivettiBench b(35);
        EXPECT_EQ(b.reg.InviaRiga(c.qta, eur(c.prezzo), 3, "ACQUA", eur(c.scontoValore), c.sconto), 0);
        EXPECT_EQ(b.sent(), c.frames);
        EXPECT_EQ(b.driver().TotaleScontrino(), eur(c.total));
    }
}

TEST(OlivettiDriver, SaleLineDescriptionAndShortForm) {
    OlivettiBench b(35);
    // The description is cut to MaxTextLen on fiscal lines as well: at 5, "ACQUA MINERALE" is sent
    // as "ACQUA". An empty description stays empty and the line is still sold.
    b.t.ctx.MaxTextLen = 5;
    EXPECT_EQ(b.reg.InviaRiga(1, eur(1), 1, "ACQUA MINERALE", {}, 0), 0);
    EXPECT_EQ(b.reg.InviaRiga(1, eur(1), 1, "", {}, 0), 0);
    EXPECT_EQ(b.sent(), (Frames{sale("1021", "1", "ACQUA", "1.00", "1"), sale("1021", "1", "", "1.00", "1")}));

    // The short form of an adjustment has a "1" in its second field, no label, and the percentage
    // with two decimals. MODELLO selects it, on model 16 as on model 35.
    OlivettiBench ges(16, "MODELLO=NETTUNA500\r\n");
    EXPECT_EQ(ges.reg.InviaRiga(1, eur(10), 1, "PANE", {}, 10), 0);
    EXPECT_EQ(ges.sent().back(), "1025|1|1||10.00");

    // A failed line sends no adjustment; the amount stays counted.
    OlivettiBench failing(35);
    failing.sim.on("1021", OlivettiAnswer::status("3"), 1);
    EXPECT_EQ(failing.reg.InviaRiga(1, eur(4), 1, "PANE", {}, 10), 1);
    EXPECT_EQ(failing.sent().size(), 1u);
    // The line failed and its 10% discount was not sent, yet the total holds the full 4. A caller
    // that repeats the line counts it twice.
    EXPECT_EQ(failing.driver().TotaleScontrino(), eur(4));
}

TEST(OlivettiDriver, SaleLinesOfANonFiscalDocumentAreText) {
    OlivettiBench b(35);
    b.t.ctx.fScontrinoNF = true;
    b.t.ctx.MaxTextLen = 30;
    EXPECT_EQ(b.reg.InviaRiga(2, eur(2.5), 1, "ACQUA MINERALE NATURALE", eur(1), 0), 0);
    // 30 characters: four for the quantity, " x ", 14 of the description and nine for the price.
    // Quantity and price keep their room: only the description is cut.
    EXPECT_EQ(b.sent(), (Frames{text("   2 x ACQUA MINERALE     2,50"), text("     - SCONTO 1.00")}));
    // 2 by 2.50 is 5, less the discount of 1: the total is kept although the lines were printed as
    // text and not sold.
    EXPECT_EQ(b.driver().TotaleScontrino(), eur(4));

    OlivettiBench none(43);
    none.t.ctx.fScontrinoNF = true;
    // With no room for text nothing is sent and the call still succeeds. The amounts are counted
    // all the same: 3 by 2 less 10% is 5.40, both for the total and for the last line.
    none.t.ctx.MaxTextLen = 0;
    EXPECT_EQ(none.reg.InviaRiga(3, eur(2), 1, "X", {}, 10), 0);
    EXPECT_TRUE(none.sent().empty());
    EXPECT_EQ(none.driver().TotaleScontrino(), eur(5.4));
    EXPECT_EQ(none.driver().ImportoUltimaRiga(), eur(5.4));
}

TEST(OlivettiDriver, SubtotalAdjustsTheRunningTotal) {
    struct Case {
        const char* name;
        std::string ini;
        double scontoValore;
        float sconto;
        std::string adjustment;
        double total;
    };
    // All rows start from 25: less 10% is 22.50, plus 5% is 26.25, with 2.50 added it is 27.50.
    // The short form changes the frame and not the total. A percentage of -100 with no value
    // leaves just the "1028".
    const Case cases[] = {
        {"none", "", 0, 0, "", 25},
        {"percent", "", 0, 10, "1025|1|0|SCONTO 10%|10", 22.5},
        {"percent short", "MODELLO=NETTUNA500\r\n", 0, 10, "1025|1|1||10.00", 22.5},
        {"surcharge", "", 0, -5, "1025|3|0|MAGG. 5%|5", 26.25},
        {"value", "", 5, 0, "1025|2|0|SCONTO 5|5", 20},
        {"value short", "MODELLO=NETTUNA500\r\n", 5, 0, "1025|2|1||5.00", 20},
        {"surcharge by value", "", -2.5, 0, "1025|4|0|MAGG. 2.5|2.5", 27.5},
        {"-100 counts as none", "", 0, -100, "", 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OlivettiBench b(35, c.ini);
        b.reg.InviaRiga(1, eur(25), 1, "X", {}, 0);
        // This drops the frame of the sale, while the driver keeps the running total of 25 that
        // the subtotal adjusts.
        b.clear();
        EXPECT_EQ(b.reg.InviaSubtotale(eur(c.scontoValore), c.sconto), 0);
        Frames expected{"1028"};
        if (!c.adjustment.empty()) expected.push_back(c.adjustment);
        EXPECT_EQ(b.sent(), expected);
        EXPECT_EQ(b.driver().TotaleScontrino(), eur(c.total));
    }
    OlivettiBench nf(35);
    nf.t.ctx.fScontrinoNF = true;
    EXPECT_EQ(nf.reg.InviaSubtotale(eur(0), 10), 0);
    EXPECT_TRUE(nf.sent().empty());
    // Model 16 does not look at the non-fiscal flag here: it sends the subtotal and its
    // adjustment, where model 35 sends nothing.
    OlivettiBench ges(16);
    ges.t.ctx.fScontrinoNF = true;
    EXPECT_EQ(ges.reg.InviaSubtotale(eur(0), 10), 0);
    EXPECT_EQ(ges.sent().size(), 2u);
}

// ---------------------------------------------------------------------------------------
// Payments

TEST(OlivettiDriver, PaymentOrderIsTheSameEverywhere) {
    for (int model : kAllModels) {
        OlivettiBench b(model);
        const OrdineTotali o = b.reg.GetOrdineTotali();
        // Both ASSERTs guard what follows: the result is dereferenced next, then indexed up to 18.
        ASSERT_TRUE(o);
        ASSERT_EQ(o->size(), 19u);
        EXPECT_EQ((*o)[0], "A");
        EXPECT_EQ((*o)[4], "C");
        EXPECT_EQ((*o)[18], "9");
    }
}

// The meaning of number depends on type. With an empty type it selects the payment itself, with
// "TR" it goes along with the tickets, and the other rows leave it at 0.
struct Payment {
    double amount;
    const char* type;
    std::int16_t number;
    std::int32_t result;
    Frames frames;
};
// Frames are cleared before each payment, but the driver and the context are not reset. The order
// of the rows matters wherever a payment uses something up, such as a pending code or a return in
// progress.
void expectPayments(OlivettiBench& b, const std::vector<Payment>& payments) {
    for (const Payment& c : payments) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.number));
        b.clear();
        EXPECT_EQ(pay(b, c.amount, c.type, c.number), c.result);
        EXPECT_EQ(b.sent(), c.frames);
    }
}

TEST(OlivettiDriver, PaymentsAtTheRtLevel) {
    for (int model : {35, 36}) {
        SCOPED_TRACE(model);
        OlivettiBench b(model);
        // An amount of 0 leaves the amount field out, so "B" gives "1030|4|1". "N" is sent as 5 in
        // RT mode and as 3 outside it, where it falls together with tickets.
        expectPayments(b, {
            {12.5, "C", 0, 0, {"1030|1|1||12.50"}},
            {0, "B", 0, 0, {"1030|4|1"}},
            {3, "R", 0, 0, {"1030|4|1||3.00"}},
            {3, "N", 0, 0, {"1030|5|1||3.00"}},
            {3, "CM", 0, 0, {"1030|0|1||3.00"}},
            {3, "TR", 3, 0, {"1030|3|1||3.00"}},
            {3, "", 7, 0, {"1030|7|1||3.00"}},
        });
        b.t.ctx.fModoRT = false;
        expectPayments(b, {{3, "N", 0, 0, {"1030|3|1||3.00"}}});
        // The state of a return affects one payment: the first goes out without its amount, the
        // same payment repeated carries 30.00 again.
        b.t.ctx.fResoInCorso = true;
        expectPayments(b, {{30, "C", 0, 0, {"1030|1|1"}}, {30, "C", 0, 0, {"1030|1|1||30.00"}}});
        // In a non-fiscal document a payment becomes a text line with a decimal comma, and an
        // amount of 0 prints the end of the document instead.
        b.t.ctx.fScontrinoNF = true;
        expectPayments(b, {{12.5, "C", 0, 0, {text("PAGAMENTO: 12,50")}}, {0, "C", 0, 0, {text("FINE DOCUMENTO")}}});
    }
}

TEST(OlivettiDriver, PaymentsOfTheGesRegister) {
    OlivettiBench b(16);
    // Payment number 7 falls back to 1 unless EXTENDED_TOTAL is on, while 4 is taken as it is. "N"
    // goes out as 3 here even though the bench is in RT mode.
    expectPayments(b, {{3, "", 7, 0, {"1030|1|1||3.00"}}, {3, "", 4, 0, {"1030|4|1||3.00"}}, {0, "N", 0, 0, {"1030|3|1"}}});
    OlivettiBench extended(16, "EXTENDED_TOTAL=1\r\n");
    expectPayments(extended, {{3, "", 7, 0, {"1030|7|1||3.00"}}});

    const std::string stars(16, '*');
    // On this register the code is not sent at once: it waits for the next payment, which prints
    // it between two rows of stars. A second code replaces the first. Sixteen characters are
    // headed as a fiscal code, eleven digits as a VAT number.
    b.reg.InviaCodiceFiscale("AAAAAA00A00A000A");
    b.reg.InviaCodiceFiscale("RSSMRA80A01H501U");
    expectPayments(b, {{5, "C", 0, 0, {text(stars), text("Codice fiscale"), text("RSSMRA80A01H501U"), text(stars),
                                         "1030|1|1||5.00"}}});
    b.reg.InviaCodiceFiscale("01234567890");
    expectPayments(b, {{5, "C", 0, 0, {text(stars), text("Part. IVA"), text("01234567890"), text(stars),
                                         "1030|1|1||5.00"}}});
    // A code the text width would cut, or that no text line would print, is refused whole.
    b.t.ctx.MaxTextLen = 15;
    EXPECT_EQ(b.reg.InviaCodiceFiscale("RSSMRA80A01H501U"), 310);
    b.t.ctx.MaxTextLen = 0;
    EXPECT_EQ(b.reg.InviaCodiceFiscale("01234567890"), 310);
    // The payment goes out without any text lines, which shows that a refused code was not kept
    // for it either.
    expectPayments(b, {{5, "C", 0, 0, {"1030|1|1||5.00"}}});
    EXPECT_EQ(b.driver().CodiceFiscalePendente(), "");
}

TEST(OlivettiDriver, PaymentsAtTheRt15Level) {
    for (int model : {43, 44}) {
        SCOPED_TRACE(model);
        OlivettiBench b(model, "ARROTONDAMENTI=1\r\n");
        // Named types go out as "1329" with a code and a label. A payment given by number uses
        // "1030" for 3 and "1329" without a label for 12. Type "B" with no amount becomes
        // "1329||11", the code of cash. Two tickets at once are refused with 80 and nothing is
        // sent, because MULTI_TICKET is off.
        expectPayments(b, {
            {20, "R", 0, 0, {"1329|20.00|41|CARTA DI CREDITO|0"}},
            {20, "CF", 0, 0, {"1329|20.00|53|NON RISC.FATTURE|0"}},
            {20, "", 3, 0, {"1030|3|1||20.00"}},
            {20, "", 12, 0, {"1329|20.00|12||0"}},
            {0, "B", 0, 0, {"1329||11"}},
            {10, "TR", 2, 80, {}},
            {10, "TR", 1, 0, {"1329|10.00|61|TICKET|0"}},
        });
        // Called directly and not through pay, because the rounded amount comes back in the
        // caller's variable: 12.52 becomes 12.50, and the frame shows the same figure. Payment
        // number 1 with an empty type is cash too, so 12.53 comes back as 12.55.
        Currency cash = eur(12.52);
        std::int16_t none = 0;
        b.clear();
        EXPECT_EQ(b.reg.InviaTotale(cash, "C", none), 0);
        EXPECT_EQ(cash, eur(12.5));
        EXPECT_EQ(b.sent(), (Frames{"1329|12.50|11|CONTANTE|0"}));
        Currency numbered = eur(12.53);
        std::int16_t one = 1;
        EXPECT_EQ(b.reg.InviaTotale(numbered, "", one), 0);
        EXPECT_EQ(numbered, eur(12.55));
        // A device error of the payment is the payment's result on both classes.
        b.sim.on("1329", OlivettiAnswer::status("3"), 1);
        expectPayments(b, {{20, "R", 0, 1, {"1329|20.00|41|CARTA DI CREDITO|0"}}});
    }
    OlivettiBench plain(43, "", true, [](OlivettiBench& bench) {
        // The setting is added under the section of another model before the driver is made. Model
        // 43 must not pick it up, so 12.52 is sent unrounded.
        bench.t.tmp.write("prog/QUILMERA2.INI", bench.t.tmp.read("prog/QUILMERA2.INI") + "[44]\r\nARROTONDAMENTI=1\r\n");
    });
    expectPayments(plain, {{12.52, "C", 0, 0, {"1329|12.52|11|CONTANTE|0"}}});
    // With MULTI_TICKET on, the two tickets refused above are accepted; the frame carries the
    // amount of 10.00 and not the count.
    OlivettiBench multi(43, "MULTI_TICKET=1\r\n");
    expectPayments(multi, {{10, "TR", 2, 0, {"1329|10.00|61|TICKET|0"}}});
}

TEST(OlivettiDriver, TheLotteryCodeGoesWithTheFirstPayment) {
    OlivettiBench b(44);
    EXPECT_EQ(open(b, "ABC"), 0);
    // The code takes two commands, "1032|2" and then the code padded with blanks to eight
    // characters, both before the payment. Once accepted it is used up, so the second payment goes
    // alone.
    expectPayments(b, {{5, "A", 0, 0, {"1032|2", "1032|||ABC     ", "1329|5.00|21|ASSEGNO|0"}},
                       {5, "C", 0, 0, {"1329|5.00|11|CONTANTE|0"}}});

    // A code the register refused is the payment's result, and stays for the retry.
    open(b, "ABC");
    b.sim.on("1032", OlivettiAnswer::status("3"), 1);
    // The refusal stops the sequence at its first command: neither the code nor the payment is
    // sent, and the whole payment can be repeated.
    expectPayments(b, {{5, "C", 0, 1, {"1032|2"}}});
    EXPECT_EQ(b.driver().CodiceLotteriaPendente(), "ABC");
    expectPayments(b, {{5, "C", 0, 0, {"1032|2", "1032|||ABC     ", "1329|5.00|11|CONTANTE|0"}}});

    // Outside RT mode the payment ignores the code but does not discard it.
    b.t.ctx.fModoRT = false;
    open(b, "ABC");
    expectPayments(b, {{5, "C", 0, 0, {"1329|5.00|11|CONTANTE|0"}}});
    EXPECT_EQ(b.driver().CodiceLotteriaPendente(), "ABC");

    // A code longer than its eight characters is never cut: the receipt is refused before
    // anything is sent, and no code of an earlier receipt goes with the next one.
    b.t.ctx.fModoRT = true;
    b.clear();
    EXPECT_EQ(open(b, "ABCD12345"), 310);
    EXPECT_TRUE(b.sent().empty());
    EXPECT_EQ(b.driver().CodiceLotteriaPendente(), "");
    // Surrounding blanks are removed before the length is checked: ten characters with the blanks,
    // eight without, so the code is accepted and fills its field exactly.
    EXPECT_EQ(open(b, " ABCD1234 "), 0);
    expectPayments(b, {{5, "C", 0, 0, {"1032|2", "1032|||ABCD1234", "1329|5.00|11|CONTANTE|0"}}});
}

TEST(OlivettiDriver, CashRounding) {
    OlivettiBench b(43);
    // Cash goes to the nearest five cents: 12.51 down to 12.50, 12.54 up to 12.55. The step is
    // worked out on whole cents and added to the full amount: 1.234 counts as 1.23, which needs
    // 0.02, and the result is 1.254. The amount of -0.02 comes back unchanged.
    const std::pair<double, double> cases[] = {{12.5, 12.5}, {12.51, 12.5}, {12.54, 12.55}, {12.55, 12.55},
                                               {0.03, 0.05}, {-0.02, -0.02}, {1.234, 1.254}};
    for (const auto& [in, out] : cases) EXPECT_EQ(b.rt15().ArrotondaImporto(eur(in)), eur(out)) << in;
    // An amount too large for the calculation raises RunError and does not return a wrong figure.
    EXPECT_THROW(b.rt15().ArrotondaImporto(eur(3e8)), RunError);
}

TEST(OlivettiDriver, Rt15SpecialLines) {
    OlivettiBench b(43);
    // With no line sold before it the call still returns 0. Its frames are not examined, since the
    // clear below drops them.
    EXPECT_EQ(b.reg.InviaRigaOmaggio(), 0);
    b.reg.InviaRiga(3, eur(2), 1, "X", {}, 10);
    b.clear();
    // The gift line takes its amount from the last sale: 3 by 2 less 10% is 5.40. It therefore has
    // to follow the line it refers to.
    EXPECT_EQ(b.reg.InviaRigaOmaggio(), 0);
    EXPECT_EQ(b.reg.BuonoMonouso(eur(10)), 0);
    EXPECT_EQ(b.reg.StornoAcconto(eur(25.5)), 0);
    EXPECT_EQ(b.reg.ScontoPagare(eur(5)), 0);
    EXPECT_EQ(b.sent(), (Frames{"1327|5.40||3", "1327|10.00|BUONO MONOUSO|1", "1327|25.50|STORNO ACCONTO|2",
                                "1329|5.00|620"}));
    // None of the four calls changes the running total; it still holds just the sale.
    EXPECT_EQ(b.driver().TotaleScontrino(), eur(5.4));
}

// ---------------------------------------------------------------------------------------
// Text, fiscal code, barcode, drawer

TEST(OlivettiDriver, TextFiscalCodeBarcodeAndDrawer) {
    for (int model : kAllModels) {
        SCOPED_TRACE(model);
        OlivettiBench b(model);
        b.t.ctx.MaxTextLen = 24;
        EXPECT_EQ(b.reg.InviaTesto(std::string(30, 'T')), 0);
        EXPECT_EQ(b.reg.InviaTesto(""), 0);
        // Model 16 keeps the code for the next payment and sends nothing now, so only the RT
        // models have a "1032" among the expected frames.
        EXPECT_EQ(b.reg.InviaCodiceFiscale("RSSMRA80A01H501U"), 0);
        EXPECT_EQ(b.reg.InviaBarcodeEx("EAN13", 50, false, "8001234567890"), model == 16 ? 300 : 0);
        // The type must match exactly: even "ean13" in lower case is refused with 300, like the
        // types not supported, and nothing is sent.
        for (const char* type : {"ean13", "UPCB", "CODE128", "QR"}) EXPECT_EQ(b.reg.InviaBarcodeEx(type, 50, true, "1"), 300);
        b.sim.on("1029", OlivettiAnswer::of(Kind::Silence));
        // The drawer reports 0 although the register stayed silent, so its result cannot be used
        // to tell whether it opened.
        EXPECT_EQ(b.reg.InviaAperturaCassetto(), 0);
        Frames expected{text(std::string(24, 'T')), text("")};
        if (model != 16) expected.insert(expected.end(), {"1032|RSSMRA80A01H501U", "122|1|8001234567890|1"});
        // The drawer's command the register did not answer is not sent again.
        expected.insert(expected.end(), {"1029|1"});
        EXPECT_EQ(b.sent(), expected);
        // A width of 0 turns text off: the call succeeds and nothing reaches the register.
        b.t.ctx.MaxTextLen = 0;
        b.clear();
        EXPECT_EQ(b.reg.InviaTesto("X"), 0);
        EXPECT_TRUE(b.sent().empty());
    }
}

// ---------------------------------------------------------------------------------------
// Voids and returns

TEST(OlivettiDriver, VoidAsksTheRegisterFirst) {
    // Closure number 1 and receipt number 7, padded to four digits each, then the date as day,
    // month and year. The calls pass the receipt number first.
    const std::string ref = "00010007|05032024";
    for (int model : kRtModels) {
        SCOPED_TRACE(model);
        const std::string cmd = model == 43 || model == 44 ? "5368" : "1062";
        OlivettiBench b(model);
        EXPECT_EQ(b.reg.AnnullaDocumento(kMarch5, 7, 1, eur(3), "X", ""), 1000);
        // The same command goes twice: with 4 it asks whether the document can be voided, with 1
        // it voids it. Success is 1000 and not 0.
        EXPECT_EQ(b.sent(), (Frames{cmd + "|4|1||" + ref, cmd + "|1|1||" + ref}));
        EXPECT_EQ(b.lastSco(), "<none>");

        b.clear();
        // With this verdict the register says no: the call returns 80 and the voiding command is
        // not sent. Silence to the question gives the same 80.
        b.sim.verdict = "5";
        EXPECT_EQ(b.reg.AnnullaDocumento(kMarch5, 7, 1, eur(3), "", "LOTTERY1"), 80);
        EXPECT_EQ(b.sent(), (Frames{cmd + "|4|1||" + ref}));

        b.clear();
        b.sim.on(cmd, OlivettiAnswer::of(Kind::Silence));
        EXPECT_EQ(b.reg.AnnullaDocumento(kMarch5, 7, 1, eur(3), "", ""), 80);
        EXPECT_EQ(b.result(), "<none>");

        // Outside RT mode the call is refused with 300 before the register is asked.
        b.t.ctx.fModoRT = false;
        b.clear();
        EXPECT_EQ(b.reg.AnnullaDocumento(kMarch5, 7, 1, eur(3), "", ""), 300);
        EXPECT_TRUE(b.sent().empty());
    }
    // LASTSCO is written after a void only with this switch on. The empty closure number then
    // gives the line of zeros, and the void still counts as done.
    OlivettiBench onVoid(35, "", true, [](OlivettiBench& bench) { bench.t.ctx.cfg.CfgWrStatoRTOnVoid = true; });
    onVoid.sim.closure = "";
    EXPECT_EQ(onVoid.reg.AnnullaDocumento(kMarch5, 7, 1, eur(3), "", ""), 1000);
    EXPECT_EQ(onVoid.lastSco(), "00000000\r\n");

    OlivettiBench ges(16);
    // This goes to the driver itself and not through the facade, to show that the class of model
    // 16 refuses on its own.
    EXPECT_EQ(ges.driver().AnnullaDocumento(kMarch5, 7, 1, eur(3), ""), 300);
    EXPECT_TRUE(ges.sent().empty());
}

TEST(OlivettiDriver, GoodsReturn) {
    struct Case {
        int model;
        std::string loc;
        Frames frames;
    };
    const std::string ref = "00010007|05032024||1";
    const std::string own = "72MU1234567";
    // The serial number of the register that issued the receipt is added only when it is needed:
    // models 36 and 44 leave it out when it is their own, model 43 sends the foreign one. Model 35
    // sends it even when it is its own. Model 16 asks nothing and just opens the return.
    const Case cases[] = {
        {35, own, {"1069|4|" + ref + "|" + own, "1069|1|" + ref + "|" + own, "1020|2"}},
        {35, "", {"1069|4|" + ref, "1069|1|" + ref, "1020|2"}},
        {36, own, {"1069|4|" + ref, "1069|1|" + ref, "1020|2"}},
        {43, "OTHER", {"5369|4|" + ref + "|OTHER", "5369|1|" + ref + "|OTHER", "1322|2|2"}},
        {44, own, {"5369|4|" + ref, "5369|1|" + ref, "1322|2|2"}},
        {16, own, {"1020|2||"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.model) + " " + c.loc);
        OlivettiBench b(c.model);
        if (c.model != 16) {
            // The probe makes the driver read the serial number of its register. Without it model
            // 36 would have nothing to compare the given number with and could not recognise it as
            // its own.
            b.rt().IsRT();
            b.clear();
        }
        b.t.ctx.fResoInCorso = false;
        EXPECT_EQ(b.reg.InviaAperturaPraticaReso(kMarch5, 7, 1, c.loc, ""), 0);
        EXPECT_EQ(b.sent(), c.frames);
        // Model 16 opens the document but leaves the flag alone; on the other models the flag
        // changes how the next payment is sent.
        EXPECT_EQ(b.t.ctx.fResoInCorso, c.model != 16);
    }
    OlivettiBench failing(35);
    // The question is answered and only the command that carries out the return is left silent.
    // The call ends with 60, the document is not opened and the flag stays off.
    failing.sim.on("1069/1", OlivettiAnswer::of(Kind::Silence));
    EXPECT_EQ(failing.reg.InviaAperturaPraticaReso(kMarch5, 7, 1, "", ""), 60);
    EXPECT_EQ(failing.sent().back(), "1069|1|" + ref);
    EXPECT_FALSE(failing.t.ctx.fResoInCorso);
    failing.t.ctx.fModoRT = false;
    EXPECT_EQ(failing.reg.InviaAperturaPraticaReso(kMarch5, 7, 1, "", ""), 300);
}

// ---------------------------------------------------------------------------------------
// Closure, reports, journal, reprint

TEST(OlivettiDriver, FiscalClosureByMode) {
    struct Case {
        int model;
        std::string ini;
        Frames frames;
        std::int64_t pauseMs;
        bool manual;
    };
    // Without a setting both commands are sent. The value cmd1080 leaves only "1081" on model 35
    // but only "1080|10" on model 43, and an unknown value on model 44 gives "1081" alone. Model
    // 16 does not follow NONE and closes as usual. With none on model 35 the user is asked to
    // close by hand, and the drawer opens because its own switch is on.
    const Case cases[] = {
        {16, "FISCCLOSEMODE=NONE\r\n", {"1080|10", "1081"}, 0, false},
        {35, "", {"1080|10", "1081"}, 0, false},
        {36, "", {"1080|10", "1081"}, 5000, false},
        {35, "FISCCLOSEMODE=CMD1080\r\n", {"1081"}, 0, false},
        {43, "FISCCLOSEMODE=cmd1080\r\n", {"1080|10"}, 0, false},
        {44, "FISCCLOSEMODE=other\r\n", {"1081"}, 0, false},
        {35, "FISCCLOSEMODE=none\r\nOPEN_DRW_ON_FIS_CLOSE=1\r\n", {"1029|1"}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.model) + " " + c.ini);
        OlivettiBench b(c.model, c.ini);
        if (c.manual)
            b.t.ui.expect("Effettuare la chiusura fiscale manuale direttamente su Registratore di Cassa");
        // Time is taken from the test clock, which the simulator's waits move forward, so the 5000
        // ms of model 36 are measured without really waiting.
        const std::int64_t start = b.t.clock.monotonicMs();
        EXPECT_EQ(b.reg.InviaChiusuraFiscale(), 0);
        EXPECT_EQ(b.sent(), c.frames);
        // The pause, and a millisecond for each drain of a TCP link.
        EXPECT_GE(b.t.clock.monotonicMs() - start, c.pauseMs);
        EXPECT_LE(b.t.clock.monotonicMs() - start, c.pauseMs + 5);
    }
}

TEST(OlivettiDriver, TheRt15ClosureWaitsLongerThenGoesBack) {
    OlivettiBench b(43, "TIMEOUT=12\r\n");
    // The register answers only after 240000 ms, far beyond the configured timeout. The closure
    // succeeds because the link gets a longer timeout while it runs.
    b.sim.on("1080", OlivettiAnswer::status("0").pausing(240000), 1);
    EXPECT_EQ(b.reg.InviaChiusuraFiscale(), 0);
    EXPECT_EQ(b.driver().link().Timeout, 12);
    b.sim.on("1080", OlivettiAnswer::of(Kind::Silence));
    EXPECT_EQ(b.reg.InviaChiusuraFiscale(), 60);
    // The configured value must come back after a failure as well, otherwise every later command
    // would wait as long as a closure.
    EXPECT_EQ(b.driver().link().Timeout, 12);
    // With "1080|10" unanswered the closure stops there, and "1081" is not sent.
    EXPECT_EQ(b.sent().back(), "1080|10");

    OlivettiBench reports(35);
    EXPECT_EQ(reports.reg.InviaRapportoTotali(), 0);
    EXPECT_EQ(reports.reg.InviaGiornaleIVA(), 0);
    EXPECT_EQ(reports.sent(), (Frames{"1080|4", "1080|1"}));
}

TEST(OlivettiDriver, JournalPrints) {
    const DateTime jan1{2024, 1, 1, 0, 0, 0}, jan31{2024, 1, 31, 0, 0, 0};
    struct Case {
        std::int32_t tipo;
        std::int32_t result;
        Frames frames;
    };
    // Types outside 0 to 6 are bad arguments, 310; types 1 and 3 are valid but not supported, 300.
    // Types 2 and 4 share "1380" with a range of dates, and only 4 adds the numbers 5 to 9. Types
    // 5 and 6 share "1335", one by number and the other by date.
    const Case cases[] = {
        {-1, 310, {}},
        {7, 310, {}},
        {1, 300, {}},
        {3, 300, {}},
        {0, 0, {"1385"}},
        {2, 0, {"1380|01012024||31012024||3||"}},
        {4, 0, {"1380|01012024||31012024||3|5|9"}},
        {5, 0, {"1335|5|9|2"}},
        {6, 0, {"1335|01012024|31012024"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tipo);
        OlivettiBench b(16);
        b.silent(true);
        // The waiting box comes even with silent on, and only for a print that was started; the
        // refused types must show none.
        if (c.result == 0) b.t.ui.expect("ATTENDERE IL TERMINE DELLA STAMPA PRIMA DI PROSEGUIRE!!!");
        EXPECT_EQ(b.reg.StampaDGFE(c.tipo, jan1, jan31, 5, 9), c.result);
        EXPECT_EQ(b.sent(), c.frames);
    }
    OlivettiBench failing(35);
    failing.sim.on("1385", OlivettiAnswer::of(Kind::Silence));
    EXPECT_EQ(failing.reg.StampaDGFE(0, jan1, jan1, 0, 0), 60);
}

TEST(OlivettiDriver, ReprintOfTheLastReceipt) {
    OlivettiBench b(36);
    b.sim.receipt = "57";
    // With no date and number 0 the register is asked for its last receipt, 57, and the reprint
    // covers 57 to 58. The date is filled in without another request. When both are given, as
    // below, nothing is asked.
    EXPECT_EQ(b.reg.RistampaScontrino(DateTime::zero(), 0), 0);
    EXPECT_EQ(b.sent(), (Frames{"1302|10|30", "1380|14122026|1|14122026|9|1|57|58|1"}));
    b.clear();
    EXPECT_EQ(b.reg.RistampaScontrino(DateTime{2024, 2, 3, 0, 0, 0}, 15), 0);
    EXPECT_EQ(b.sent(), (Frames{"1380|03022024|1|03022024|9|1|15|16|1"}));
    // Without the register's number nothing is reprinted.
    b.clear();
    b.sim.on("1302", OlivettiAnswer::status("3"), 1);
    EXPECT_EQ(b.reg.RistampaScontrino(DateTime::zero(), 0), 1);
    EXPECT_EQ(b.sent(), (Frames{"1302|10|30"}));

    OlivettiBench ges(16);
    EXPECT_EQ(ges.reg.RistampaScontrino(DateTime::zero(), 0), 300);
    EXPECT_TRUE(ges.sent().empty());
}

// ---------------------------------------------------------------------------------------
// Display and members without effect

TEST(OlivettiDriver, DisplayLines) {
    struct Case {
        std::string m1, m2;
        std::int16_t d;
        Frames frames;
    };
    // The last argument works as two bits: 1 is the display of "312", 2 that of "212", 3 both.
    // Values 0 and 4 select none and still return 0. An empty line is skipped, so it does not
    // erase what the display shows.
    const Case cases[] = {
        {"  ciao", "", 1, {"312|1|  ciao"}},
        {"A", "B", 3, {"312|1|A", "312|2|B", "212|1|A", "212|2|B"}},
        {"", "B", 3, {"312|2|B", "212|2|B"}},
        {"A", "B", 2, {"212|1|A", "212|2|B"}},
        {"A", "B", 0, {}},
        {"A", "B", 4, {}},
        {"", "", 3, {}},
    };
    for (const Case& c : cases) {
        OlivettiBench b(35);
        EXPECT_EQ(b.reg.Display(c.m1, c.m2, c.d), 0);
        EXPECT_EQ(b.sent(), c.frames);
    }
    for (bool errorOnDisplay : {false, true}) {
        OlivettiBench b(35, errorOnDisplay ? "ERROR_ON_DISPLAY=1\r\n" : "");
        b.sim.on("312", OlivettiAnswer::of(Kind::Silence));
        // The first silence ends the call, so the other three lines are not tried. The failure is
        // reported as 60 only with ERROR_ON_DISPLAY; otherwise a missing display does not disturb
        // the sale.
        EXPECT_EQ(b.reg.Display("A", "B", 3), errorOnDisplay ? 60 : 0);
        EXPECT_EQ(b.sent().size(), 1u);  // the one command, never sent again unanswered
    }
}

TEST(OlivettiDriver, ConfirmAndMembersWithoutEffect) {
    for (int model : kAllModels) {
        OlivettiBench b(model);
        EXPECT_EQ(b.reg.InviaConferma(), 0);
        EXPECT_EQ(b.reg.ClearDisplay(), 0);
        EXPECT_EQ(b.reg.InviaVarCourtesy("x"), 0);
        EXPECT_EQ(b.reg.InviaCourtesy({"x"}), 0);
        EXPECT_EQ(b.reg.InviaIntestazione({"x"}), 0);
        EXPECT_EQ(b.reg.PaperEndResume(), 0);
        EXPECT_EQ(b.reg.ImpostaReparti({"x"}), 300);
        // The one frame comes from InviaConferma, which is a cash payment without an amount. The
        // calls after it send nothing, and ImpostaReparti alone says so with 300.
        EXPECT_EQ(b.sent(), (Frames{"1030|1|1"}));
    }
}

}  // namespace
}  // namespace q2
