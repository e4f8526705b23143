// Every operation of the Olivetti ELA 2.0 driver through the facade, against the register
// simulator on a pty and the fake clock: the commands and fields each one sends, the amount
// still to be paid as it books it, what it does when the register refuses, and the three
// keys of section [15].
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/olivetti_ela/ela20_bench.h"

namespace q2 {
namespace {

using test::eur;
using test::Ela20Bench;
using test::OlivettiAnswer;
using Kind = OlivettiAnswer::Kind;
using Frames = std::vector<std::string>;

// The journal test announces this text to the fake user interface before printing, and the bench's
// destructor fails the test if an announced box was not shown.
const char* const kWaitPrint = "ATTENDERE IL TERMINE DELLA STAMPA PRIMA DI PROSEGUIRE!!!";
// The rule of asterisks printed above and below the customer's code when a receipt closes.
const std::string kStars(16, '*');
// Gives a text line as the simulator records it: command 112, the text, then the fixed fields 0, 1
// and 3.
std::string text(const std::string& line) { return "112|" + line + "|0|1|3"; }

// Clears the record after opening, so that the frames a test compares start with the operation
// under test and do not include the opening's 1322.
void openReceipt(Ela20Bench& b) {
    std::int32_t numero = 0;
    std::string lotteria;
    EXPECT_EQ(b.reg.InviaAperturaScontrino(numero, lotteria), 0);
    b.clear();
}

// A sale and a customer code are put in first so that there is something to lose; the next opening
// is then refused, and both must be gone all the same.
TEST(Ela20Driver, OpeningStartsTheTotalAndTheCustomerCodeAfreshWhateverTheOutcome) {
    Ela20Bench b;
    openReceipt(b);
    b.reg.InviaRiga(1, eur(4), 1, "X", {}, 0);
    b.reg.InviaCodiceFiscale("01234567890");
    // The count 1 makes the simulator give this answer once; later frames of the same command get
    // its normal reply.
    b.sim.on("1322", OlivettiAnswer::status("41"), 1);
    std::int32_t numero = 0;
    std::string lotteria;
    EXPECT_EQ(b.reg.InviaAperturaScontrino(numero, lotteria), 1);
    EXPECT_EQ(b.driver().TotaleScontrino(), eur(0));
    EXPECT_EQ(b.driver().CodiceCliente(), "");
    // The customer code has no frame of its own here: the driver keeps it until the receipt
    // closes.
    EXPECT_EQ(b.sent(), (Frames{"1341|4.00|X||1|1 x 4,00|0", "1322|2"}));
}

// A line is booked as quantity times price and sent without its sign: a negative quantity changes
// the command from 1341 to 1342 and lowers the total. An adjustment follows as a second frame,
// 1327 for a discount and 1328 for a surcharge.
TEST(Ela20Driver, SaleLinesAndTheirAdjustments) {
    struct Case {
        const char* name;
        float qta;
        double prezzo;
        std::int16_t reparto;
        std::string descrizione;
        double scontoValore;
        float sconto;
        Frames sent;
        double totale;
    };
    // Half a kilo at 3,99 is 1.995, sent and booked as 2.00. A discount above 100 % is not taken
    // as a percentage, so 100.5 % falls back on the value 2.00, while a surcharge of 150 % is
    // accepted and adds 15.00 to 10.00. On a return the base is negative: 10 % of -10.00 is -1.00,
    // which brings the total to -11.00. The value 0.125 is booked as the 0.13 that was sent,
    // leaving 9.87 and not 9.875.
    const Case cases[] = {
        {"two pieces", 2, 1.50, 3, "ACQUA", 0, 0, {"1341|3.00|ACQUA||3|2 x 1,50|0"}, 3.00},
        {"quantity 0", 0, 1.50, 1, "OMAGGIO", 0, 0, {"1341|0.00|OMAGGIO||1|1 x 1,50|0"}, 0},
        {"negative quantity", -2, 1.50, 1, "RESO", 0, 0, {"1342|3.00|RESO||1|-2 x 1,50|0"}, -3.00},
        {"half a kilo", 0.5f, 3.99, 8, "FORMAGGIO", 0, 0, {"1341|2.00|FORMAGGIO||8|.5 x 3,99|0"}, 2.00},
        {"unchanged description", 1, 1, 2, " DESCRIZIONE PIU LUNGA DEL RIGO ", 0, 0,
         {"1341|1.00| DESCRIZIONE PIU LUNGA DEL RIGO ||2|1 x 1,00|0"}, 1.00},
        {"10 % off", 1, 10, 2, "X", 0, 10, {"1341|10.00|X||2|1 x 10,00|0", "1327|1.00|10%"}, 9.00},
        {"100 % off", 1, 10, 2, "X", 0, 100, {"1341|10.00|X||2|1 x 10,00|0", "1327|10.00|100%"}, 0},
        {"100.5 % goes by value", 1, 10, 2, "X", 2, 100.5f, {"1341|10.00|X||2|1 x 10,00|0", "1327|2.00|"}, 8.00},
        {"150 % surcharge", 1, 10, 2, "X", 0, -150, {"1341|10.00|X||2|1 x 10,00|0", "1328|15.00| 150%"}, 25.00},
        {"surcharge on a return", -1, 10, 2, "X", 0, -10, {"1342|10.00|X||2|-1 x 10,00|0", "1328|-1.00| 10%"}, -11.00},
        {"discount by value", 1, 10, 2, "X", 0.5, 0, {"1341|10.00|X||2|1 x 10,00|0", "1327|0.50|"}, 9.50},
        {"surcharge by value", 1, 10, 2, "X", -1.5, 0, {"1341|10.00|X||2|1 x 10,00|0", "1328|1.50|"}, 11.50},
        {"value rounded as written", 1, 10, 2, "X", 0.125, 0, {"1341|10.00|X||2|1 x 10,00|0", "1327|0.13|"}, 9.87},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new bench for each case starts with an empty total, so the expected totals are those
        // of one line and its adjustment.
        Ela20Bench b;
        openReceipt(b);
        EXPECT_EQ(b.reg.InviaRiga(c.qta, eur(c.prezzo), c.reparto, c.descrizione, eur(c.scontoValore), c.sconto), 0);
        EXPECT_EQ(b.sent(), c.sent);
        EXPECT_EQ(b.driver().TotaleScontrino(), eur(c.totale));
    }
}

TEST(Ela20Driver, ARefusedLineStaysBookedAndSendsNoAdjustment) {
    Ela20Bench b;
    openReceipt(b);
    b.sim.on("1341", OlivettiAnswer::status("41"), 1);
    // The line asks for 10 % off, but its 1341 is refused and the discount frame is never sent.
    // The full 10.00 stays in the total although the call returns 1.
    EXPECT_EQ(b.reg.InviaRiga(1, eur(10), 1, "X", {}, 10), 1);
    EXPECT_EQ(b.sent(), (Frames{"1341|10.00|X||1|1 x 10,00|0"}));
    EXPECT_EQ(b.driver().TotaleScontrino(), eur(10));
    // The adjustment's own outcome is the line's result.
    b.clear();
    b.sim.on("1327", OlivettiAnswer::status("999"), 1);
    EXPECT_EQ(b.reg.InviaRiga(1, eur(10), 1, "X", {}, 10), 2);
    // The second line adds 10.00 to the 10.00 already there and its discount takes off 1.00, even
    // though the register refused the 1327: 10 + 10 - 1 = 19.
    EXPECT_EQ(b.driver().TotaleScontrino(), eur(19));
}

TEST(Ela20Driver, SubtotalAndItsAdjustment) {
    struct Case {
        const char* name;
        double scontoValore;
        float sconto;
        // The frames expected behind the subtotal's own 1332, which the loop puts in front.
        Frames after;  // after "1332"
        double totale;
    };
    // The percentage limits differ from those of a sale line: here -100 and -150 are not taken as
    // surcharges. Such a call falls back on the value, so -150 with a value of 2 becomes a
    // discount of 2.00, and with no value nothing follows the 1332 and the total stays at 10.00.
    const Case cases[] = {
        {"plain", 0, 0, {}, 10.00},
        {"10 % off", 0, 10, {"1327|1.00|10%"}, 9.00},
        {"10 % surcharge", 0, -10, {"1328|1.00| 10%"}, 11.00},
        {"-150 % is no surcharge here", 0, -150, {}, 10.00},
        {"-150 % goes by value", 2, -150, {"1327|2.00|"}, 8.00},
        {"-100 % goes by value", -1, -100, {"1328|1.00|"}, 11.00},
        {"surcharge of 1.50", -1.5, 0, {"1328|1.50|"}, 11.50},
        {"12.5 % off", 0, 12.5f, {"1327|1.25|12.5%"}, 8.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ela20Bench b;
        openReceipt(b);
        // The sale gives the percentages a base of 10.00: 12.5 % off is 1.25 and leaves 8.75.
        b.reg.InviaRiga(1, eur(10), 1, "X", {}, 0);
        b.clear();
        EXPECT_EQ(b.reg.InviaSubtotale(eur(c.scontoValore), c.sconto), 0);
        Frames expected{"1332"};
        expected.insert(expected.end(), c.after.begin(), c.after.end());
        EXPECT_EQ(b.sent(), expected);
        EXPECT_EQ(b.driver().TotaleScontrino(), eur(c.totale));
    }

    Ela20Bench b;
    b.sim.on("1332", OlivettiAnswer::status("41"), 1);
    // A refused subtotal ends the operation: the 10 % asked for sends no frame, and the refusal is
    // the result.
    EXPECT_EQ(b.reg.InviaSubtotale({}, 10), 1);
    EXPECT_EQ(b.sent(), (Frames{"1332"}));
}

TEST(Ela20Driver, PaymentsTakeTheirAmountOffAndZeroPaysTheRest) {
    struct Case {
        double importo;
        const char* tipo;
        std::int16_t numero;
        std::string sent;
        double paid;
        double totale;
    };
    // Credit goes out as command 1330, the other kinds as 1329. For the types "X" and "1" the
    // number picks the description: 5 gives CREDITO and 3 gives CARTA DI CREDITO. A payment above
    // the 10.00 due is not capped: 20.00 leaves a total of -10.00.
    const Case cases[] = {
        {0, "C", 0, "1329|10.00|CONTANTE", 10.00, 0},
        {4, "B", 0, "1329|4.00|BANCOMAT", 4.00, 6.00},
        {3, "N", 0, "1330|3.00|CREDITO", 3.00, 7.00},
        {2, "X", 5, "1330|2.00|CREDITO", 2.00, 8.00},
        {2.5, "1", 3, "1329|2.50|CARTA DI CREDITO", 2.50, 7.50},
        {20, "C", 0, "1329|20.00|CONTANTE", 20.00, -10.00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        Ela20Bench b;
        openReceipt(b);
        b.reg.InviaRiga(2, eur(5), 1, "X", {}, 0);
        b.clear();
        // The amount has to be a variable because the call writes to it: a payment of 0 comes back
        // as 10.00, the sum really paid.
        Currency importo = eur(c.importo);
        std::int16_t numero = c.numero;
        EXPECT_EQ(b.reg.InviaTotale(importo, c.tipo, numero), 0);
        EXPECT_EQ(b.sent(), Frames{c.sent});
        EXPECT_EQ(importo, eur(c.paid));
        EXPECT_EQ(b.driver().TotaleScontrino(), eur(c.totale));
    }
    // Booked whatever the register answers.
    Ela20Bench b;
    openReceipt(b);
    b.reg.InviaRiga(1, eur(5), 1, "X", {}, 0);
    b.sim.on("1329", OlivettiAnswer::status("41"), 1);
    Currency importo = eur(2);
    std::int16_t numero = 0;
    EXPECT_EQ(b.reg.InviaTotale(importo, "C", numero), 1);
    // The 2.00 comes off the 5.00 although the register refused the payment, so the driver's total
    // does not tell whether the money was accepted.
    EXPECT_EQ(b.driver().TotaleScontrino(), eur(3));
}

// One closing: the receipt's state beforehand, the answers scripted for the register, and the
// frames and result expected.
struct CloseCase {
    const char* name;
    std::string section;
    // The price of a single sale made before closing; 0 makes no sale, so nothing is left to pay.
    double unpaid;
    std::string codice;  // "" none
    std::int16_t maxTextLen;
    // Pairs of a command and the answer it gets once; commands not listed are answered normally.
    std::vector<std::pair<std::string, OlivettiAnswer>> scripts;
    Frames sent;
    std::int32_t result;
};

TEST(Ela20Driver, CloseSequences) {
    // What a PRT100 shows after closing, on display 1 (command 312) and then display 2 (command
    // 212). The 12.50 is not the driver's own total, since those cases sell nothing: the driver
    // asks the register with 1302 before it closes.
    const Frames displays = {"312|1|Totale 12.50", "312|2|            ", "212|1|Totale 12.50", "212|2|            "};
    // The first list is taken by value, so appending to it leaves the caller's list as it was.
    auto plus = [](Frames a, const Frames& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The order of the frames matters. The customer's code is printed before the 1323, because it
    // belongs on the receipt being closed. The drawer opens between payment and close, and opens
    // even when the payment is refused, though the close is then not sent. On a PRT100 the total
    // is read first, and without it there is no close. A display failure comes after the 1323, so
    // the receipt is already closed; it changes the result just when ERROR_ON_DISPLAY is set.
    const CloseCase cases[] = {
        {"paid", "", 0, "", 20, {}, {"1323"}, 0},
        // The rest goes as cash with the running total as its amount, which the booking empties.
        {"5.00 unpaid", "", 5, "", 20, {}, {"1329|0.00|CONTANTE", "1323"}, 0},
        {"tax code", "", 0, "RSSMRA80A01H501U", 20, {},
         {text(kStars), text("Codice fiscale"), text("RSSMRA80A01H501U"), text(kStars), "1323"}, 0},
        {"VAT number", "", 0, "01234567890", 20, {},
         {text(kStars), text("Part. IVA"), text("01234567890"), text(kStars), "1323"}, 0},
        {"no text width: nothing of the code printed", "", 0, "01234567890", 0, {}, {"1323"}, 0},
        {"a refused text line ends it", "", 0, "01234567890", 20, {{"112", OlivettiAnswer::status("41")}},
         {text(kStars)}, 1},
        {"drawer", "FORCE_DRAWER=1\r\n", 5, "", 20, {}, {"1329|0.00|CONTANTE", "912|1", "1323"}, 0},
        {"drawer opens after a refused payment", "FORCE_DRAWER=1\r\n", 5, "", 20,
         {{"1329", OlivettiAnswer::status("41")}}, {"1329|0.00|CONTANTE", "912|1"}, 1},
        {"PRT100 in small letters", "MODELLO= prt100 \r\n", 0, "", 20, {},
         plus({"1302|10|1", "1323"}, displays), 0},
        {"PRT100: a failing display still closes", "MODELLO=PRT100\r\n", 0, "", 20,
         {{"312", OlivettiAnswer::status("41")}}, {"1302|10|1", "1323", "312|1|Totale 12.50"}, 0},
        {"PRT100: a failing display with ERROR_ON_DISPLAY", "MODELLO=PRT100\r\nERROR_ON_DISPLAY=1\r\n", 0, "", 20,
         {{"312", OlivettiAnswer::status("41")}}, {"1302|10|1", "1323", "312|1|Totale 12.50"}, 1},
        {"PRT100: no total, no close", "MODELLO=PRT100\r\n", 0, "", 20, {{"1302", OlivettiAnswer::status("999")}},
         {"1302|10|1"}, 2},
        {"refused close", "", 0, "", 20, {{"1323", OlivettiAnswer::status("41")}}, {"1323"}, 1},
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        Ela20Bench b(c.section);
        openReceipt(b);
        if (c.unpaid != 0) b.reg.InviaRiga(1, eur(c.unpaid), 1, "X", {}, 0);
        if (!c.codice.empty()) b.reg.InviaCodiceFiscale(c.codice);
        // The width is set after the code is given: with a width of 0 InviaCodiceFiscale would
        // refuse the code with 310, and the case without text width would have no code to leave
        // out.
        b.t.ctx.MaxTextLen = c.maxTextLen;
        b.clear();
        for (const auto& [kind, answer] : c.scripts) b.sim.on(kind, answer, 1);
        EXPECT_EQ(b.reg.InviaChiusuraScontrino(0), c.result);
        EXPECT_EQ(b.sent(), c.sent);
        // The total is emptied by failed closings too: after the refused payment the 5.00 is gone
        // although no 1323 was sent.
        EXPECT_EQ(b.driver().TotaleScontrino(), eur(0));
    }
}

// The customer's code belongs to its own receipt: the next document, fiscal or not, starts
// without it. One that no text line would print is refused.
TEST(Ela20Driver, TheCustomerCodeGoesWithItsOwnReceiptOnly) {
    Ela20Bench b;
    b.t.ctx.MaxTextLen = 40;
    openReceipt(b);
    EXPECT_EQ(b.reg.InviaCodiceFiscale("01234567890"), 0);
    EXPECT_EQ(b.reg.InviaChiusuraScontrino(0), 0);
    // Closing does not erase the code, which can still be read afterwards; the next opening does,
    // here that of a non-fiscal document.
    EXPECT_EQ(b.driver().CodiceCliente(), "01234567890");
    EXPECT_EQ(b.reg.InviaAperturaScontrinoNF(0), 0);
    EXPECT_EQ(b.driver().CodiceCliente(), "");
    EXPECT_EQ(b.reg.InviaChiusuraScontrinoNF(0), 0);
    openReceipt(b);
    EXPECT_EQ(b.reg.InviaCodiceFiscale("01234567890"), 0);
    // This receipt is opened over one that was never closed, and the code given to the first must
    // not pass to the second.
    openReceipt(b);
    EXPECT_EQ(b.driver().CodiceCliente(), "");
    b.t.ctx.MaxTextLen = 0;
    EXPECT_EQ(b.reg.InviaCodiceFiscale("01234567890"), 310);
    // The refused code is not kept, so a later close cannot print it.
    EXPECT_EQ(b.driver().CodiceCliente(), "");
}

TEST(Ela20Driver, DisplayLines) {
    struct Case {
        const char* name;
        std::string section;
        std::string m1, m2;
        // Works as two bits: 1 is the first display, 2 the second, 3 both. The value 4 selects
        // neither, sends nothing and still returns 0.
        std::int16_t d;
        std::vector<std::pair<std::string, OlivettiAnswer>> scripts;
        Frames sent;
        std::int32_t result;
    };
    // An empty first line is skipped while the second is still sent. After a refusal neither the
    // second line nor the other display gets a frame, whether or not the refusal is reported.
    const Case cases[] = {
        {"display 1", "", "A", "B", 1, {}, {"312|1|A", "312|2|B"}, 0},
        {"display 2", "", "A", "B", 2, {}, {"212|1|A", "212|2|B"}, 0},
        {"both", "", "A", "B", 3, {}, {"312|1|A", "312|2|B", "212|1|A", "212|2|B"}, 0},
        {"no such display", "", "A", "B", 4, {}, {}, 0},
        {"empty first line", "", "", "B", 3, {}, {"312|2|B", "212|2|B"}, 0},
        {"a refusal ends it and is not told", "", "A", "B", 3, {{"312", OlivettiAnswer::status("41")}}, {"312|1|A"},
         0},
        {"a refusal told with ERROR_ON_DISPLAY", "ERROR_ON_DISPLAY=1\r\n", "A", "B", 3,
         {{"312", OlivettiAnswer::status("999")}}, {"312|1|A"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ela20Bench b(c.section);
        for (const auto& [kind, answer] : c.scripts) b.sim.on(kind, answer, 1);
        EXPECT_EQ(b.reg.Display(c.m1, c.m2, c.d), c.result);
        EXPECT_EQ(b.sent(), c.sent);
    }
}

TEST(Ela20Driver, ReportsAndTheFiscalClosure) {
    struct Case {
        const char* name;
        // A pointer to member lets one table run different operations, since they share the same
        // signature.
        std::int32_t (Quilmera::*member)();
        std::vector<std::pair<std::string, OlivettiAnswer>> scripts;
        Frames sent;
        std::int32_t result;
    };
    // In the two-step operations the second command depends on the first: after a refused 1333 the
    // closure command 1334 is not sent, and a refused 1343 holds back the 1344. Status 999 gives
    // the result 2, while 41 and 7 give 1.
    const Case cases[] = {
        {"totals report", &Quilmera::InviaRapportoTotali, {}, {"1333"}, 0},
        {"fiscal closure", &Quilmera::InviaChiusuraFiscale, {}, {"1333", "1334"}, 0},
        {"closure after a refused report", &Quilmera::InviaChiusuraFiscale, {{"1333", OlivettiAnswer::status("41")}},
         {"1333"}, 1},
        {"VAT report", &Quilmera::InviaGiornaleIVA, {}, {"1343", "1344"}, 0},
        {"VAT report, first step refused", &Quilmera::InviaGiornaleIVA, {{"1343", OlivettiAnswer::status("999")}},
         {"1343"}, 2},
        {"VAT report, second step refused", &Quilmera::InviaGiornaleIVA, {{"1344", OlivettiAnswer::status("7")}},
         {"1343", "1344"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ela20Bench b;
        for (const auto& [kind, answer] : c.scripts) b.sim.on(kind, answer, 1);
        EXPECT_EQ((b.reg.*c.member)(), c.result);
        EXPECT_EQ(b.sent(), c.sent);
    }
}

TEST(Ela20Driver, JournalPrintsAndTheWaitBox) {
    struct Case {
        std::int32_t tipo;
        Frames sent;
        std::int32_t result;
    };
    // Types 2 and 4 share command 1380: type 2 leaves the last two fields empty and type 4 fills
    // them with the numbers 12 and 40. Types 5 and 6 share 1335, with the numbers or the dates.
    // Types 1 and 3 are known but not supported (300), whereas 7 and -1 are out of range (310);
    // neither group sends a frame.
    const Case cases[] = {
        {0, {"1385"}, 0},
        {1, {}, 300},
        {2, {"1380|01022026||28022026||3||"}, 0},
        {3, {}, 300},
        {4, {"1380|01022026||28022026||3|12|40"}, 0},
        {5, {"1335|12|40|2"}, 0},
        {6, {"1335|01022026|28022026"}, 0},
        {7, {}, 310},
        {-1, {}, 310},
    };
    // The dates go out as day, month and year without separators: 1 February 2026 becomes
    // 01022026.
    const DateTime da{2026, 2, 1}, a{2026, 2, 28};
    for (bool silent : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.tipo) + (silent ? " silent" : ""));
            Ela20Bench b;
            // The silent flag is set on the facade and on the driver, so the box is tested with
            // both of them silent.
            b.reg.set_f_silent(silent);
            b.driver().f_silent = silent;
            // The operator waits for the print even in silent mode.
            if (c.result == 0) b.t.ui.expect(kWaitPrint);
            EXPECT_EQ(b.reg.StampaDGFE(c.tipo, da, a, 12, 40), c.result);
            EXPECT_EQ(b.sent(), c.sent);
        }
    }
    // No box when the register refuses.
    Ela20Bench b;
    b.sim.on("1335", OlivettiAnswer::status("41"), 1);
    EXPECT_EQ(b.reg.StampaDGFE(5, da, a, 12, 40), 1);
    // The box comes after the register has accepted the print; a refusal returns 1 and leaves the
    // operator nothing to wait for.
    EXPECT_TRUE(b.t.ui.shown.empty());
}

TEST(Ela20Driver, TextDrawerAndNonFiscalDocument) {
    Ela20Bench b;
    EXPECT_EQ(b.reg.InviaAperturaScontrinoNF(0), 0);
    EXPECT_EQ(b.reg.InviaTesto(" Testo libero, senza tagli oltre la larghezza "), 0);
    EXPECT_EQ(b.reg.InviaChiusuraScontrinoNF(0), 0);
    // The text keeps its outer blanks and full length, as the driver neither trims nor cuts it.
    EXPECT_EQ(b.sent(), (Frames{"1320|2", text(" Testo libero, senza tagli oltre la larghezza "), "1321"}));

    b.clear();
    b.t.ctx.MaxTextLen = 0;
    // With a text width of 0 the line is dropped without a frame, and the call still reports
    // success.
    EXPECT_EQ(b.reg.InviaTesto("niente"), 0);
    EXPECT_TRUE(b.sent().empty());

    // The drawer's outcome is never told.
    b.sim.on("912", OlivettiAnswer::status("41"), 1);
    EXPECT_EQ(b.reg.InviaAperturaCassetto(), 0);
    // An unanswered drawer command returns 0 as a refused one does, and it is not repeated: the
    // record shows one frame for each call.
    b.sim.on("912", OlivettiAnswer::of(Kind::Silence), 1);
    EXPECT_EQ(b.reg.InviaAperturaCassetto(), 0);
    EXPECT_EQ(b.sent(), (Frames{"912|1", "912|1"}));
}

TEST(Ela20Driver, SerialNumberAndQueries) {
    Ela20Bench b;
    EXPECT_EQ(b.reg.GetSerialNo(), "72MU1234567");
    EXPECT_EQ(b.reg.Query("MAT"), "72MU1234567");
    EXPECT_EQ(b.reg.Query("LASTSCO"), "NUM: ERR NOT_SUPPORTED\r\nTOT: ERR NOT_SUPPORTED");
    EXPECT_EQ(b.reg.Query("XYZ"), "XYZ: ERR NOT_SUPPORTED");
    // Just the two requests for the serial number reached the register; LASTSCO and the unknown
    // query were answered by the program itself.
    EXPECT_EQ(b.sent(), (Frames{"1302|1", "1302|1"}));

    // With no count the silence lasts until another answer is set, so repeated attempts by the
    // driver go unanswered too.
    b.sim.on("1302", OlivettiAnswer::of(Kind::Silence));
    const std::int64_t start = b.now();
    EXPECT_EQ(b.reg.Query("MAT"), "MAT: ERR ERR NOT_SUPPORTED");
    // The nine seconds pass on the fake clock, which the simulator moves forward, so the test does
    // not really wait that long.
    EXPECT_EQ(b.now() - start, 9000);
    b.sim.on("1302", OlivettiAnswer::status("41"));
    // A refused request gives an empty serial number instead of an error text, so callers must
    // check for an empty string.
    EXPECT_EQ(b.reg.GetSerialNo(), "");
}

TEST(Ela20Driver, WhatThisRegisterDoesNotDo) {
    Ela20Bench b;
    const DateTime d{2026, 2, 1};
    // These five operations are refused with 300, which tells the caller that the document,
    // setting or print was not made.
    EXPECT_EQ(b.reg.AnnullaDocumento(d, 1, 1, eur(1), "", ""), 300);
    EXPECT_EQ(b.reg.InviaAperturaPraticaReso(d, 1, 1, "", ""), 300);
    EXPECT_EQ(b.reg.ImpostaReparti({"1"}), 300);
    EXPECT_EQ(b.reg.InviaBarcodeEx("EAN13", 50, true, "123"), 300);
    EXPECT_EQ(b.reg.RistampaScontrino(d, 1), 300);
    // The next six calls have nothing to do on this register and return 0, so a program that makes
    // them as a matter of routine is not stopped. The empty record below shows that neither group
    // sends a frame.
    EXPECT_EQ(b.reg.InviaVarCourtesy("x"), 0);
    EXPECT_EQ(b.reg.InviaCourtesy({"x"}), 0);
    EXPECT_EQ(b.reg.InviaIntestazione({"x"}), 0);
    EXPECT_EQ(b.reg.InviaConferma(), 0);
    EXPECT_EQ(b.reg.ClearDisplay(), 0);
    EXPECT_EQ(b.reg.PaperEndResume(), 0);
    EXPECT_TRUE(b.sent().empty());
    EXPECT_EQ(b.reg.GetOrdineTotali(), (OrdineTotali{std::vector<std::string>{
                                           "A", "B", "R", "N", "C", "CM", "CS", "CF", "SN", "TR", "1", "2", "3", "4",
                                           "5", "6", "7", "8", "9"}}));
    // The connection check always asks the register.
    b.driver().fNoTest = true;
    // Even with fNoTest set, a status request goes out as command 1300, so the result reflects a
    // real answer.
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 0);
    EXPECT_EQ(b.sent(), Frames{"1300"});
}

TEST(Ela20Driver, KeysOfSection15) {
    struct Case {
        std::string section;
        bool drawer;
        bool errorOnDisplay;
        std::string modello;
    };
    // The two switches are read as numbers and are on when the value is exactly 1. Blanks before
    // it are skipped and reading stops at the first character that does not belong to a number, so
    // " 1", "1.0" and "1abc" turn a switch on, while "2", "1.5", "-1" and "Y" leave it off. The
    // model name is trimmed and put in capitals, so " prt100 " is stored as PRT100.
    const Case cases[] = {
        {"", false, false, ""},
        {"FORCE_DRAWER=1\r\nERROR_ON_DISPLAY=1\r\nMODELLO=PRT100\r\n", true, true, "PRT100"},
        {"FORCE_DRAWER=2\r\nERROR_ON_DISPLAY=Y\r\nMODELLO= prt100 \r\n", false, false, "PRT100"},
        {"FORCE_DRAWER=1.5\r\nERROR_ON_DISPLAY=0\r\nMODELLO=altro\r\n", false, false, "ALTRO"},
        {"FORCE_DRAWER= 1\r\nERROR_ON_DISPLAY=1.0\r\n", true, true, ""},
        {"FORCE_DRAWER=1abc\r\nERROR_ON_DISPLAY=-1\r\n", true, false, ""},
        // A number too large to read leaves the setting off; the other keys are still read.
        {"FORCE_DRAWER=1e999\r\nERROR_ON_DISPLAY=1\r\n", false, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        // The section goes to the constructor because the bench must write the INI file before the
        // facade creates the driver.
        Ela20Bench b(c.section);
        EXPECT_EQ(b.driver().fForceDrawer(), c.drawer);
        EXPECT_EQ(b.driver().fErrorOnDisplay(), c.errorOnDisplay);
        EXPECT_EQ(b.driver().ModelloECR(), c.modello);
    }
}

}  // namespace
}  // namespace q2
