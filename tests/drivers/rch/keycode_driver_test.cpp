// The RCH key-code drivers through the facade against the register simulator: what every
// operation keys for model 4 (RCHG2000) and model 18 (RCH_MIZAR), results, the held tax
// code, Mizar's busy test, keyboard lock and trace.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/rch/RCH_MIZAR.h"
#include "keycode_bench.h"

namespace q2 {
namespace {

using test::KeycodeBench;
using Engine = test::KeycodeEngine;
using Step = Engine::Step;
using Sent = std::vector<std::string>;

// Amounts in the tables are written in euros. The sale record and the keys of model 4 carry them
// as cents, so 1.5 shows up below as 150.
Currency eur(double v) { return Currency::fromDouble(v); }

// The direct sale record as the register receives it.
std::string record(const std::string& desc, const std::string& cents8, const std::string& dep2) {
    // Cutting and then padding gives exactly 20 characters for both long and short texts: "PANE"
    // gets 16 spaces, and a 26-letter text loses its last 6. The cents therefore start at the same
    // column in each record.
    std::string d = desc.substr(0, 20);
    d.resize(20, ' ');
    return "110 r" + d + cents8 + " " + dep2;
}
// A key-code text.
std::string keys(const std::string& k) { return "100 u" + k; }
// A text line as the register keys it: lead-in, two keys a character, lead-out.
std::string textG2000(const std::string& twoKeyCodes) { return keys("10791060" + twoKeyCodes + "106010601066"); }

// `sv` is an adjustment by amount and `sc` one by percentage. With both at 0 no adjustment follows
// the line; on a sale line a positive value is a discount and a negative one a surcharge.
std::int32_t row(KeycodeBench& b, float qta, double price, std::int16_t dep, const std::string& desc, double sv = 0,
                 float sc = 0) {
    return b.reg.InviaRiga(qta, eur(price), dep, desc, eur(sv), sc);
}
// An amount of 0 keys no digits, just the payment key, so pay(b, 0, "C") on model 4 sends "1001"
// alone.
std::int32_t pay(KeycodeBench& b, double amount, const std::string& type, std::int16_t number = 0) {
    Currency a = eur(amount);
    return b.reg.InviaTotale(a, type, number);
}
// The number and the lottery text passed here are dropped on return; the tests look only at the
// result code.
std::int32_t open(KeycodeBench& b) {
    std::int32_t n = 0;
    std::string lotteria;
    return b.reg.InviaAperturaScontrino(n, lotteria);
}

// The inner block ends the first bench before the next one is built. Its destructor is what proves
// that the RT warning, expected by the constructor, was really shown. Creating a driver must send
// nothing to the register.
TEST(RchKeycode, CreationAndWiring) {
    {
        KeycodeBench b(4, "", true);  // RT mode: the operator is warned
        EXPECT_STREQ(b.reg.driverCaps().className, "RCHG2000");
        EXPECT_EQ(b.reg.driver()->CommObj(), &b.comm);
        EXPECT_EQ(b.comm.RThreshold(), 1);
        EXPECT_EQ(b.t.ctx.MaxTextLen, 0);
        EXPECT_EQ(b.driver().formatoImporto(), rch::keycode::FormatoImporto::Centesimi);
        EXPECT_TRUE(b.sent().empty());
        // Its Display takes two parameters: the facade's call fails.
        EXPECT_THROW(b.reg.Display("a", "b", 0), RunError);
    }
    struct Case {
        const char* section;
        bool autoDecimale, testOccupato, bloccoTastiera, debug;
    };
    // Only the plain value 1 switches an option on. "Y", "2", "0" and even " 1x" leave it off, as
    // does a missing key. The four flags stand in the same order as the keys in the second row.
    const Case cases[] = {
        {"", false, false, false, false},
        {"AUTODECIMAL=1\r\nTEST_ECR_BUSY=1\r\nLOCK_ECR_KBD=1\r\nDEBUG=1\r\n", true, true, true, true},
        {"AUTODECIMAL=Y\r\nTEST_ECR_BUSY=2\r\nLOCK_ECR_KBD= 1x\r\nDEBUG=0\r\n", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        KeycodeBench b(18, c.section);
        auto& m = dynamic_cast<RCH_MIZAR&>(*b.reg.driver());
        EXPECT_STREQ(b.reg.driverCaps().className, "RCH_MIZAR");
        EXPECT_EQ(m.fAutoDecimale, c.autoDecimale);
        EXPECT_EQ(m.fTestOccupato, c.testOccupato);
        EXPECT_EQ(m.fBloccoTastiera, c.bloccoTastiera);
        EXPECT_EQ(b.t.ctx.CfgDebug, c.debug);
        // Unlike model 4, this driver accepts the facade's three-parameter call. It answers 0 and
        // keys nothing.
        EXPECT_EQ(b.reg.Display("a", "b", 0), 0);
        EXPECT_TRUE(b.sent().empty());
    }
}

// Keys are four digits each, and digit d is 120d. Model 4 uses 1053 as the decimal point and 1060
// after a quantity, so 2.5 is 1202 1053 1205 1060. Mizar uses 1046 as the point and 1053 after the
// quantity, so 0.75 goes with three decimals as 1200 1046 1207 1205 1200 1053. The same code 1053
// thus means different things on the two models.
TEST(RchKeycode, SaleLines) {
    struct Case {
        const char* name;
        int model;
        float qta;
        double price;
        std::int16_t dep;
        const char* desc;
        double sv;
        float sc;
        Sent sent;
    };
    const std::string pane = record("PANE", "00000150", "03");
    // A negative quantity uses no record. Its sign is dropped, and quantity, price, a sign key and
    // department 1100 + n go in one command: -2 at 1.5 in department 3 on model 4 is 2, 1060, 150,
    // 1037, 1103. Discounts follow the record as a second command, with a different closing key
    // for percentage and amount.
    const Case cases[] = {
        {"one piece: the record alone", 4, 1, 1.5, 3, "PANE", 0, 0, {pane}},
        {"quantity 0: the record alone", 4, 0, 1.5, 3, "PANE", 0, 0, {pane}},
        {"quantity 2.5 first", 4, 2.5f, 1.5, 3, "PANE", 0, 0, {keys("120210531205" "1060"), pane}},
        {"a long description is cut to 20", 4, 1, 1, 12, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 0, 0,
         {record("ABCDEFGHIJKLMNOPQRST", "00000100", "12")}},
        {"percentage discount", 4, 1, 1.5, 3, "PANE", 0, 10, {pane, keys("12011200" "1018")}},
        {"percentage surcharge", 4, 1, 1.5, 3, "PANE", 0, -5, {pane, keys("1205" "1019")}},
        {"amount discount", 4, 1, 1.5, 3, "PANE", 0.5, 0, {pane, keys("12051200" "1024")}},
        {"amount surcharge", 4, 1, 1.5, 3, "PANE", -0.5, 0, {pane, keys("12051200" "1021")}},
        {"negative quantity: keyed whole", 4, -2, 1.5, 3, "", 0, 0,
         {keys("1202" "1060" "120112051200" "1037" "1103")}},
        {"Mizar: quantity 3", 18, 3, 1.5, 3, "PANE", 0, 0, {keys("1203" "1053"), pane}},
        {"Mizar: quantity 0.75", 18, 0.75f, 1.5, 3, "PANE", 0, 0, {keys("120010461207120512001053"), pane}},
        {"Mizar: percentage discount", 18, 1, 1.5, 3, "PANE", 0, 10, {pane, keys("12011200104612001200" "1015")}},
        {"Mizar: amount discount", 18, 1, 1.5, 3, "PANE", 0.5, 0, {pane, keys("1200104612051200" "1018")}},
        {"Mizar: amount surcharge", 18, 1, 1.5, 3, "PANE", -0.5, 0, {pane, keys("1200104612051200" "1019")}},
        {"Mizar: negative quantity", 18, -1, 2, 1, "", 0, 0, {keys("1201" "1053" "1202104612001200" "1032" "1101")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new bench for each case keeps the subtotal flag checked below from being left over
        // from an earlier line.
        KeycodeBench b(c.model);
        EXPECT_EQ(row(b, c.qta, c.price, c.dep, c.desc, c.sv, c.sc), 0);
        EXPECT_EQ(b.sent(), c.sent);
        // Each accepted line, negative ones included, raises this flag, and the next payment reads
        // it to decide whether a subtotal must be keyed first.
        EXPECT_TRUE(b.driver().subtotaleDaInviare());
    }
}

// The width of 2 leaves "ab" of the text; neither the backslash nor the "c" is keyed. Letters go
// as capitals, by character code less 32 split into elevens: "A" is 65 - 32 = 33 = 11 * 3 + 0,
// keyed 1203 1200, and "B" is 34, keyed 1203 1201. The text comes before the quantity, within the
// same command.
TEST(RchKeycode, NegativeLinesKeyTheDescriptionWithinTheTextWidth) {
    KeycodeBench b(4);
    b.t.ctx.MaxTextLen = 2;
    EXPECT_EQ(row(b, -1, 1, 1, "ab\\c"), 0);
    EXPECT_EQ(b.sent(), Sent{keys("10791060" "12031200" "12031201" "106010601066" "1201" "1060" "120112001200" "1037" "1101")});
}

TEST(RchKeycode, SaleLinesThatFail) {
    struct Case {
        const char* name;
        float qta;
        // The department stands before the price here, the other way round from the table of
        // SaleLines.
        std::int16_t dep;
        double price;
        const char* desc;
        std::vector<std::pair<Step, Engine::Reply>> scripts;
        std::int32_t result;
        Sent sent;
    };
    // The checks run before the first byte goes out. A price of 1000000 is 100000000 cents, nine
    // digits for a field of eight. The negative price comes with quantity 2 to show that the
    // quantity entry is held back too, since a lone quantity would stay keyed in at the register.
    const Case cases[] = {
        // Refused before anything goes.
        {"department 100", 1, 100, 1, "X", {}, 310, {}},
        {"negative department, keyed line", -1, -1, 1, "X", {}, 310, {}},
        {"price beyond 8 digits", 1, 1, 1000000, "X", {}, 310, {}},
        {"negative price in a record", 2, 1, -1, "X", {}, 310, {}},
        {"a quantity its keys cannot type", 12345678, 1, 1, "X", {}, 310, {}},
        // The quantity entry fails: nothing more goes.
        {"quantity refused", 2, 1, 1, "X", {{Step::Data, Engine::nak()}}, 1, {}},
        // The record fails: its result comes back and its discount does not go.
        {"record refused before a discount", 1, 1, 1, "X", {{Step::Data, Engine::nak()}}, 1, {}},
        {"record unanswered before a discount", 1, 1, 1, "X", {{Step::Data, Engine::silence()}}, 60, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeycodeBench b(4);
        for (const auto& [step, reply] : c.scripts) b.sim.engine.on(step, reply);
        // Each line carries a 10 percent discount, so an empty list of commands also shows that
        // the discount was not keyed after a failure.
        EXPECT_EQ(b.reg.InviaRiga(c.qta, eur(c.price), c.dep, c.desc, eur(0), 10), c.result);
        EXPECT_EQ(b.sent(), c.sent);
        // The command list is empty in all cases, so the events tell the two kinds apart: a
        // refused line causes no traffic at all, while a scripted failure must have reached the
        // register.
        EXPECT_EQ(b.sim.engine.events.empty(), c.scripts.empty());
    }
}

TEST(RchKeycode, SubtotalAndPayments) {
    KeycodeBench b(4);
    struct Sub {
        double sv;
        float sc;
        std::string sent;
        bool again;  // a plain subtotal still goes before the payment
    };
    // The rows share one bench, and clear() resets the simulator but not the driver. A plain
    // subtotal lowers the flag, while one with an adjustment leaves it raised. The plain row at
    // the end is needed: without it the first payment below would key an extra 1040.
    const Sub subs[] = {
        {0, 0, keys("1040"), false},
        {0, 10, keys("1040" "12011200" "1018"), true},
        {0, -2.5f, keys("1040" "120210531205" "1019"), true},
        {1, 0, keys("1040" "1201120012001021"), true},
        {-1, 0, keys("1040" "1201120012001024"), true},
        {0, 0, keys("1040"), false},
    };
    for (const Sub& s : subs) {
        SCOPED_TRACE(s.sent);
        b.clear();
        EXPECT_EQ(b.reg.InviaSubtotale(eur(s.sv), s.sc), 0);
        EXPECT_EQ(b.sent(), Sent{s.sent});
        EXPECT_EQ(b.driver().subtotaleDaInviare(), s.again);
    }

    struct Pay {
        double amount;
        const char* type;
        std::int16_t number;
        std::string keys;
    };
    // The letters map to payment keys 1001 to 1005, and "CM" shares 1001 with "C". For "TR" the
    // key comes from the number: 9 gives 1009. The amount goes first, in cents, so 12.5 is 1201
    // 1202 1205 1200 and then the key.
    const Pay pays[] = {
        {12.5, "C", 0, "12011202120512001001"}, {1, "A", 0, "1201120012001005"}, {1, "R", 0, "1201120012001003"},
        {1, "B", 0, "1201120012001004"},        {1, "N", 0, "1201120012001002"}, {0, "C", 0, "1001"},
        {1, "CM", 0, "1201120012001001"},       {1, "3", 3, "1201120012001003"}, {1, "TR", 9, "1201120012001009"},
    };
    for (const Pay& p : pays) {
        SCOPED_TRACE(p.type);
        b.clear();
        EXPECT_EQ(pay(b, p.amount, p.type, p.number), 0);
        EXPECT_EQ(b.sent(), Sent{keys(p.keys)});
    }

    // A payment right after a sale line keys the subtotal first, once.
    b.clear();
    row(b, 1, 10, 1, "X");
    // This drops the sale record from the simulator's list; the driver still remembers that a
    // subtotal is due.
    b.clear();
    EXPECT_EQ(pay(b, 10, "N"), 0);
    EXPECT_EQ(pay(b, 0, "C"), 0);
    EXPECT_EQ(b.sent(), (Sent{keys("1040"), keys("12011200120012001002"), keys("1001")}));
}

TEST(RchKeycode, TheTaxCodeIsPrintedBeforeTheFirstPayment) {
    // The expected heading and code lines are built with the driver's own conversion, so it is the
    // asterisk line, spelled out by hand below, that pins the key encoding.
    auto line = [](const std::string& text) { return "100 u" + rch::keycode::TestoToTasti(text, rch::keycode::kTastiG2000); };
    const std::string asterisks = textG2000([] {
        std::string s;
        for (int i = 0; i < 16; ++i) s += "1200" "1051";  // "*" is 42: 42 - 32 = 11 * 0 + 10
        return s;
    }());
    struct Case {
        const char* code;
        const char* heading;
    };
    // Length alone chooses the heading, not the characters: 14 letters still count as a "Partita
    // IVA", and 15 is the first length that gets "Cod. fiscale".
    const Case cases[] = {
        {"RSSMRA80A01H501U", "* Cod. fiscale *"},
        {"01234567890", "* Partita IVA  *"},
        {"ABCDEFGHIJKLMN", "* Partita IVA  *"},
        {"ABCDEFGHIJKLMNO", "* Cod. fiscale *"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        KeycodeBench b(4);
        EXPECT_EQ(b.reg.InviaCodiceFiscale(c.code), 0);
        EXPECT_EQ(b.driver().codiceFiscaleCliente(), c.code);
        EXPECT_TRUE(b.sent().empty());
        EXPECT_EQ(pay(b, 1, "C"), 0);
        // Four text lines frame the code, then the payment follows. No subtotal comes first
        // because nothing was sold on this bench.
        EXPECT_EQ(b.sent(), (Sent{asterisks, line(c.heading), line(c.code), asterisks, keys("1201120012001001")}));
        EXPECT_TRUE(b.driver().codiceFiscaleCliente().empty());
        // Not again on the next payment, nor after a new opening.
        b.clear();
        EXPECT_EQ(pay(b, 0, "C"), 0);
        // This second code is set before the opening, which discards it, so the payment after it
        // keys 1001 alone.
        EXPECT_EQ(b.reg.InviaCodiceFiscale(c.code), 0);
        EXPECT_EQ(open(b), 0);
        EXPECT_EQ(pay(b, 0, "C"), 0);
        EXPECT_EQ(b.sent(), (Sent{keys("1001"), keys("1001")}));
    }
}

// A payment works in a fixed order: subtotal if due, tax code if held, then the payment itself.
// The first failure ends it with that step's result.
TEST(RchKeycode, AFailedSubtotalKeepsItsCodeAndTheTaxCodeWaits) {
    KeycodeBench b(4);
    row(b, 1, 1, 1, "X");
    b.reg.InviaCodiceFiscale("01234567890");
    b.clear();
    // The select has to stay silent three times before the exchange gives up with 60. Here that
    // happens on the subtotal, so the tax code has not been touched yet.
    b.sim.engine.on(Step::Select, Engine::silence(), 3);
    EXPECT_EQ(pay(b, 1, "C"), 60);
    EXPECT_TRUE(b.sent().empty());
    EXPECT_EQ(b.driver().codiceFiscaleCliente(), "01234567890");
    // The retry prints the tax code and pays.
    EXPECT_EQ(pay(b, 1, "C"), 0);
    const Sent sent = b.sent();
    // The five are the four tax-code lines and the payment. The subtotal is not keyed again, as
    // the failed attempt already lowered its flag.
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent.back(), keys("1201120012001001"));

    // A failed tax-code line ends the payment with its result; the code is not printed again.
    b.reg.InviaCodiceFiscale("01234567890");
    b.clear();
    // The refusal meets the first asterisk line. The held code is dropped even so, which is why
    // the next payment goes out alone.
    b.sim.engine.on(Step::Data, Engine::nak());
    EXPECT_EQ(pay(b, 1, "C"), 1);
    EXPECT_TRUE(b.driver().codiceFiscaleCliente().empty());
    EXPECT_EQ(pay(b, 1, "C"), 0);
    EXPECT_EQ(b.sent(), Sent{keys("1201120012001001")});
}

TEST(RchKeycode, FixedTextsAndMembersThatSendNothing) {
    struct Case {
        int model;
        std::string closure, journal, totals, drawer;
    };
    // The closure on model 4 reads 3, 1065, 1, 1001, 1, 1065; the totals report starts with 2
    // instead of 3, and the journal keys 10 instead of the first 1. Mizar keys the same sequences
    // with 1058 for 1065, and its drawer key is 1059 instead of 1066.
    const Case cases[] = {
        {4, "100 u120310651201100112011065", "100 u1202106512011200100112011065", "100 u120210651201100112011065",
         "100 u1066"},
        {18, "100 u120310581201100112011058", "100 u1202105812011200100112011058", "100 u120210581201100112011058",
         "100 u1059"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        KeycodeBench b(c.model);
        EXPECT_EQ(b.reg.InviaChiusuraFiscale(), 0);
        EXPECT_EQ(b.reg.InviaGiornaleIVA(), 0);
        EXPECT_EQ(b.reg.InviaRapportoTotali(), 0);
        EXPECT_EQ(b.reg.InviaAperturaCassetto(), 0);
        EXPECT_EQ(b.sent(), (Sent{c.closure, c.journal, c.totals, c.drawer}));
        // Wiping the record here lets the check on events at the end cover just the calls below.
        b.clear();

        const DateTime d{2024, 5, 7, 0, 0, 0};
        // Operations these drivers do not support answer 300, while those with nothing to do
        // answer 0 so that the caller can carry on. Neither kind may touch the line.
        EXPECT_EQ(b.reg.InviaAperturaScontrinoNF(1), 300);
        EXPECT_EQ(b.reg.InviaChiusuraScontrinoNF(1), 300);
        EXPECT_EQ(b.reg.AnnullaDocumento(d, 1, 1, eur(1), "M", ""), 300);
        EXPECT_EQ(b.reg.InviaAperturaPraticaReso(d, 1, 1, "M", ""), 300);
        EXPECT_EQ(b.reg.ImpostaReparti({"x"}), 300);
        EXPECT_EQ(b.reg.StampaDGFE(1, d, d, 1, 1), 300);
        EXPECT_EQ(b.reg.RistampaScontrino(d, 1), 300);
        EXPECT_EQ(b.reg.InviaBarcodeEx("EAN13", 1, true, "123"), 300);
        EXPECT_EQ(b.reg.InviaVarCourtesy("x"), 0);
        EXPECT_EQ(b.reg.InviaCourtesy({"x"}), 0);
        EXPECT_EQ(b.reg.InviaIntestazione({"x"}), 0);
        EXPECT_EQ(b.reg.InviaConferma(), 0);
        EXPECT_EQ(b.reg.PaperEndResume(), 0);
        EXPECT_EQ(b.reg.ClearDisplay(), 0);
        EXPECT_EQ(b.reg.GetSerialNo(), "");
        EXPECT_EQ(b.reg.Query("MAT"), "MAT: ERR ERR NOT_SUPPORTED");
        EXPECT_EQ(b.reg.Query("LASTSCO"), "NUM: ERR NOT_SUPPORTED\r\nTOT: ERR NOT_SUPPORTED");
        EXPECT_EQ(b.reg.Query("XYZ"), "XYZ: ERR NOT_SUPPORTED");
        EXPECT_EQ(b.reg.GetOrdineTotali(), (std::vector<std::string>{"A", "B", "R", "N", "C", "CM", "CS", "CF", "SN",
                                                                      "TR", "1", "2", "3", "4", "5", "6", "7", "8",
                                                                      "9"}));
        EXPECT_EQ(b.reg.InviaChiusuraScontrino(1), 0);
        EXPECT_TRUE(b.sim.engine.events.empty());
        EXPECT_TRUE(b.sent().empty());
    }
}

TEST(RchKeycode, ConnectionCheckThroughTheFacade) {
    KeycodeBench b(18);
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 0);
    EXPECT_EQ(b.sim.engine.events, (std::vector<std::string>{"test", "ack"}));
    b.clear();
    // The connection test has its own step in the simulator, apart from the select of a command,
    // and it too gives up with 60 after three silences.
    b.sim.engine.on(Step::TestSelect, Engine::silence(), 3);
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 60);
    b.clear();
    b.reg.set_fNoTest(true);
    // The model is set again after the flag so that the driver in use carries it; the check then
    // answers 0 without any traffic.
    b.reg.setModelloRegistratore(18);
    EXPECT_TRUE(b.reg.driver()->fNoTest);
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 0);
    EXPECT_TRUE(b.sim.engine.events.empty());
}

// The option decides whether amounts are keyed with the decimal point: 12.5 goes as 12, 1046, 50
// when it is off and as 1250 when it is on. Percentages ignore it, so 10 is keyed 10, 1046, 00 in
// both cases.
TEST(RchMizar, AmountsFollowAutoDecimal) {
    struct Case {
        const char* section;
        std::string keyed;
    };
    const Case cases[] = {
        {"AUTODECIMAL=0\r\n", keys("12011202104612051200" "1001")},
        {"AUTODECIMAL=1\r\n", keys("1201120212051200" "1001")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        KeycodeBench b(18, c.section);
        EXPECT_EQ(pay(b, 12.5, "C"), 0);
        EXPECT_EQ(b.reg.InviaSubtotale(eur(0), 10), 0);
        EXPECT_EQ(b.sent(), (Sent{c.keyed, keys("1035" "12011200104612001200" "1015")}));
    }
}

TEST(RchMizar, BusyTestAndKeyboardLock) {
    struct Case {
        const char* name;
        const char* section;
        std::vector<std::pair<Step, Engine::Reply>> scripts;
        std::int32_t opening;
        std::vector<std::string> events;  // of the opening
        std::int32_t closing;
        Sent closingSent;
    };
    // The busy test selects 110 and the lock selects 001; the poll and the acknowledgement that
    // follow are the same, so the select is what tells them apart in the events.
    const std::vector<std::string> busyTest{"select 110", "poll", "ack"};
    const std::vector<std::string> lock{"select 001", "poll", "ack"};
    auto both = [&] {
        std::vector<std::string> e = busyTest;
        e.insert(e.end(), lock.begin(), lock.end());
        return e;
    };
    // H fails the opening at once with 200, but only under the busy test. The row with C expects
    // 200 while its status is repeated seven times. Command 002 at closing is expected only where
    // the opening succeeded with the lock switched on.
    const Case cases[] = {
        {"no options", "", {}, 0, {}, 0, {}},
        {"H is as good as A without the busy test", "LOCK_ECR_KBD=1\r\n", {{Step::Poll, Engine::status('H')}}, 0, lock,
         0, {"002"}},
        {"busy test, register free", "TEST_ECR_BUSY=1\r\n", {}, 0, busyTest, 0, {}},
        {"busy test, register busy", "TEST_ECR_BUSY=1\r\n", {{Step::Poll, Engine::status('H')}}, 200, busyTest, 0, {}},
        {"busy test, seven busy statuses", "TEST_ECR_BUSY=1\r\n", {{Step::Poll, Engine::status('C')}}, 200, {}, 0,
         {}},
        {"keyboard lock", "LOCK_ECR_KBD=1\r\n", {}, 0, lock, 0, {"002"}},
        {"keyboard lock refused", "LOCK_ECR_KBD=1\r\n", {{Step::Poll, Engine::status('X')}}, 10, lock, 0, {}},
        {"both: the busy test first", "TEST_ECR_BUSY=1\r\nLOCK_ECR_KBD=1\r\n", {}, 0, both(), 0, {"002"}},
        {"both, register busy: no lock", "TEST_ECR_BUSY=1\r\nLOCK_ECR_KBD=1\r\n", {{Step::Poll, Engine::status('H')}},
         200, busyTest, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeycodeBench b(18, c.section);
        // Each reply is scripted for seven uses, which the row with seven busy statuses relies on.
        // What the other rows leave over is removed by clear() before the closing, so the closing
        // meets a normal register.
        for (const auto& [step, reply] : c.scripts) b.sim.engine.on(step, reply, 7);
        auto& m = dynamic_cast<RCH_MIZAR&>(*b.reg.driver());
        EXPECT_EQ(open(b), c.opening);
        b.t.pump.doEvents();
        // An empty list means the events are not compared, not that none are expected.
        if (!c.events.empty()) {
            EXPECT_EQ(b.sim.engine.events, c.events);
        }
        // A receipt counts as open only after an opening that returned 0. A busy register or a
        // refused lock leaves it closed.
        EXPECT_EQ(m.scontrinoAperto(), c.opening == 0);
        b.clear();
        EXPECT_EQ(b.reg.InviaChiusuraScontrino(1), c.closing);
        EXPECT_EQ(b.sent(), c.closingSent);
        EXPECT_FALSE(m.scontrinoAperto());
    }
}

TEST(RchMizar, TheStatusHDuringAReceiptIsAcceptedAfterASuccessfulOpening) {
    KeycodeBench b(18, "TEST_ECR_BUSY=1\r\n");
    b.sim.engine.on(Step::Poll, Engine::status('H'));
    EXPECT_EQ(open(b), 200);
    // Outside a receipt H is busy for every exchange.
    b.sim.engine.on(Step::Poll, Engine::status('H'));
    EXPECT_EQ(b.reg.InviaAperturaCassetto(), 200);
    // The scripted H was used up by the drawer command, so this opening finds the register free
    // and the receipt becomes open.
    EXPECT_EQ(open(b), 0);
    b.clear();
    // A count of -1 makes the status H last until the scripts are cleared. The sale, payment and
    // closing below all meet it and still succeed, because the receipt is open.
    b.sim.engine.on(Step::Poll, Engine::status('H'), -1);
    EXPECT_EQ(row(b, 1, 1, 1, "X"), 0);
    EXPECT_EQ(pay(b, 0, "C"), 0);
    EXPECT_EQ(b.reg.InviaChiusuraScontrino(1), 0);
    EXPECT_EQ(b.sent(), (Sent{record("X", "00000100", "01"), keys("1035"), keys("1001")}));
    // Closed again: H is busy.
    EXPECT_EQ(b.reg.InviaAperturaCassetto(), 200);

    // Without the busy test H is always accepted.
    KeycodeBench plain(18);
    plain.sim.engine.on(Step::Poll, Engine::status('H'), -1);
    EXPECT_EQ(plain.reg.InviaAperturaCassetto(), 0);
}

// Each piece the register sends is dumped once after "Ricevuto:"; its 7-bit copy after
// "Pulito:" only where cleaning changed it (a byte with its high bit set), so a line that
// keeps sending is not traced twice over.
TEST(RchMizar, TheCleanedPieceIsDumpedOnlyWhenCleaningChangedIt) {
    KeycodeBench b(18, "DEBUG=1\r\n");
    // 0x86 is ACK (0x06) with the high bit set. Cleaning turns it back into 06, so the select is
    // accepted and the drawer command succeeds.
    b.sim.engine.on(Step::Select, Engine::raw("\x86"));
    EXPECT_EQ(b.reg.InviaAperturaCassetto(), 0);
    std::vector<std::string> lines;
    const std::string log = b.t.logText();
    for (std::size_t at = 0, end; at < log.size(); at = end + 2) {
        // The last line may lack its line end. find then returns npos, and min brings that back to
        // the end of the log so that the loop stops.
        end = std::min(log.find("\r\n", at), log.size());
        lines.push_back(log.substr(at, end - at));
    }
    int cleaned = 0;
    std::vector<std::string> cleanedDumps;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].ends_with(" - Pulito:")) continue;
        ++cleaned;
        // A dump, when there is one, stands on the line right after its label and is recognised by
        // the arrow.
        if (i + 1 < lines.size() && lines[i + 1].find(" --> ") != std::string::npos) cleanedDumps.push_back(lines[i + 1]);
    }
    EXPECT_GE(cleaned, 3) << "the ACK to the select, the status block, the EOT";
    ASSERT_EQ(cleanedDumps.size(), 1u) << log;
    EXPECT_NE(cleanedDumps[0].find(" - 06 "), std::string::npos) << cleanedDumps[0];
    EXPECT_NE(cleanedDumps[0].find("--> ACK"), std::string::npos) << cleanedDumps[0];
}

TEST(RchMizar, TheTraceFollowsDebug) {
    {
        KeycodeBench b(18, "DEBUG=1\r\n");
        open(b);
        row(b, 2, 1, 1, "X");
        // The payment keys the subtotal first, as the sale line made one due, so the NAK meets the
        // subtotal. This adds the labels of a failed exchange to those of the successful ones
        // above.
        b.sim.engine.on(Step::Data, Engine::nak());
        pay(b, 1, "C");
        const std::string log = b.t.logText();
        for (const char* label :
             {"Com-startsco", "Com-sendrow", "SendCom-comando: ", "SendCom-params: ", "SendCom-cleanser ",
              "SendCom-out ", "SendCom-SendEnq ", "SendCom-StatoECR ", "SendPar-StartSend", "SendCom-SendEot",
              "SendCom-Exit", "Com-result30", "Com-Total", "Com-SubTotal", "SendCom-ErrGeneric",
              "Com-result1", "Ricevuto:", "Pulito:"})
            EXPECT_NE(log.find(label), std::string::npos) << label;
    }
    {
        KeycodeBench b(18, "DEBUG=0\r\n");
        open(b);
        row(b, 2, 1, 1, "X");
        pay(b, 1, "C");
        const std::string log = b.t.logText();
        EXPECT_EQ(log.find("Com-"), std::string::npos);
        EXPECT_EQ(log.find("SendCom"), std::string::npos);
    }
    {
        // Model 4 writes no trace, even with the switch on.
        KeycodeBench b(4);
        b.t.ctx.CfgDebug = true;
        row(b, 2, 1, 1, "X");
        EXPECT_EQ(b.t.logText().find("SendCom"), std::string::npos);
    }
}

}  // namespace
}  // namespace q2
