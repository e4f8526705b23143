/*
 * Drives the DEMO register through whole documents (sales, voids, refunds, reports and the fiscal
 * closure) and checks what each one leaves behind. A test builds a DEMO on a TestContext, opens a
 * document, sends lines and payments, closes it, and then reads the result from the
 * frmScontrinoDemo lines, the preview file ANTEPRIMA.TXT, the counters in the DEMO settings
 * section or the exchange file LASTSCO1.txt. INI text has to be written before the register is
 * built, because construction reads it and shows a mode box that needs a queued answer. Counters
 * are seeded before the opening and read after the closing. Several table tests build a new
 * context for each case, so that the counters of one case do not add to the next.
 */
#include "reference/demo.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "core/context.h"
#include "core/layout.h"
#include "core/receipt_preview.h"
#include "platform/files.h"
#include "reference_test_util.h"
#include "support/test_context.h"

namespace q2 {
namespace {

using test::crlfLines;
using test::fixture;

Currency eur(double v) { return Currency::fromDouble(v); }
std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// These three lines head a document while no Intestazione settings are stored. InviaIntestazione
// replaces the two text lines under the logo, as HeaderLinesAndTextLines shows, so expectations
// built on these constants hold for the default header alone.
const std::string kLogoLine = blanks(13) + "[LOGO]";
const std::string kQuenk = blanks(20) + "Quenk SRL";
const std::string kDemoQ = blanks(18) + "Demo Quilmera2";

// Holds one context for the whole test and a register that stays null until make() is called, so a
// test can still write its INI text first. open(), pay() and sale() dereference that pointer and
// need make() before them.
class DemoTest : public ::testing::Test {
protected:
    test::TestContext t;
    std::unique_ptr<DEMO> demo;

    void ini(const std::string& text) { t.tmp.write("prog/QUILMERA2.INI", text); }
    DEMO& make() {
        // The answer is queued ahead of the construction because the constructor itself shows the
        // mode box; queued later, it would come too late for that box.
        t.ui.expect("", IDOK, "demo.mode");
        demo = std::make_unique<DEMO>(t.ctx);
        return *demo;
    }
    std::string anteprima() const {
        // A preview that was not written reads as an empty string, which lets a test compare with
        // "" to prove that a refused operation printed nothing.
        return t.tmp.exists("prog/ANTEPRIMA.TXT") ? t.tmp.read("prog/ANTEPRIMA.TXT") : std::string();
    }
    std::string stored(const std::string& key) {
        return t.settings.getSetting(kExecutableApp, "DEMO", key, "<none>");
    }
    void store(const std::string& key, const std::string& value) {
        t.settings.saveSetting(kExecutableApp, "DEMO", key, value);
    }
    std::string lastSco() const {
        return t.tmp.exists("exchange/LASTSCO1.txt") ? t.tmp.read("exchange/LASTSCO1.txt") : std::string("<none>");
    }
    // The document's lines after the header of `headerLines` lines, without the open line.
    std::vector<std::string> body(std::size_t headerLines = 6) {
        std::vector<std::string> out;
        const auto& lines = frmScontrinoDemo(t.ctx).lines();
        // The condition i + 1 < size drops the open last line and also holds up for an empty form,
        // where size - 1 would wrap around. The default of six skipped lines covers logo, two
        // header texts, blank, FAC-SIMILE title and blank; a fiscal closure has three, hence
        // body(3).
        for (std::size_t i = headerLines; i + 1 < lines.size(); ++i) out.push_back(lines[i].plainText());
        return out;
    }
    void open() {
        std::int32_t n = 0;
        demo->InviaAperturaScontrino(n);
    }
    void pay(double amount, const std::string& type, std::int16_t number = 0) {
        Currency a = eur(amount);
        demo->InviaTotale(a, type, number);
    }
    void sale(double price, std::int16_t department = 1) { demo->InviaRiga(1, eur(price), department, "", {}, 0); }
};

// " " + label + blanks + amount, `width` characters after the leading blank.
std::string line(const std::string& label, const std::string& amount, int width = 30) {
    // The label and the amount must fit the width together: a negative blank count would become a
    // huge size and the string constructor would throw. With "TOTALE" (6) and "10,00" (5) in a
    // width of 30 there are 19 blanks between them. Expected lines that overflow are therefore
    // written out in full where they are needed.
    return " " + label + blanks(width - static_cast<int>(label.size() + amount.size())) + amount;
}

TEST_F(DemoTest, CreationReadsItsSectionAndTellsTheMode) {
    struct Case {
        const char* ini;
        bool rt;
        const char* box;
    } cases[] = {
        {"", true,
         "Registratore DEMO abilitato in modo RT.\r\nPer disattivare il modo RT (Registratore telematico)\r\n"
         "e tornare in modo MF (Misuratore fiscale)\r\ninserire nella sezione [CONFIG] di QUILMERA2.INI\r\n"
         "IN_RT_MODE=0"},
        {"[CONFIG]\r\nIN_RT_MODE=0\r\n", false,
         "Registratore DEMO abilitato in modo MF.\r\nPer attivare il modo RT (Registratore telematico)\r\n"
         "e disattivare il modo MF (Misuratore fiscale)\r\ninserire nella sezione [CONFIG] di QUILMERA2.INI\r\n"
         "IN_RT_MODE=1"},
    };
    // The context starts with the opposite mode, so the check on fModoRT passes because the
    // constructor set the flag and not because it already had that value. The first case has no
    // INI entries and so also fixes the defaults: RT mode, rounding and display on, error number
    // 99.
    for (const Case& c : cases) {
        test::TestContext local;
        local.tmp.write("prog/QUILMERA2.INI", c.ini);
        local.ctx.fModoRT = !c.rt;
        local.ui.expect(c.box, IDOK, "demo.mode");
        DEMO d(local.ctx);
        EXPECT_EQ(local.ctx.fModoRT, c.rt);
        EXPECT_EQ(local.ui.shown.back().buttons, Buttons::Ok);
        EXPECT_EQ(local.ui.shown.back().caption, "Quilmera2");
        EXPECT_EQ(d.matricola(), "25IAT123456");
        EXPECT_TRUE(d.arrotondamento());
        EXPECT_TRUE(d.mostraDisplay());
        EXPECT_EQ(d.scontrinoErrore(), 99);
    }

    // The switches are off for both "Y" and "0"; other tests turn rounding on with "1". The number
    // is read from its leading digits, so "12abc" gives 12.
    ini("[0]\r\nMATRICOLADEMO=72MEY000123\r\nARROTONDAMENTO=Y\r\nSHOWDISPLAY=0\r\n"
        "SIMULATE_ERR_ON_VOID_REFUND=12abc\r\n");
    make();
    EXPECT_EQ(demo->GetSerialNo(), "72MEY000123");
    EXPECT_FALSE(demo->arrotondamento());
    EXPECT_FALSE(demo->mostraDisplay());
    EXPECT_EQ(demo->scontrinoErrore(), 12);
    EXPECT_STREQ(demo->caps().className, "DEMO");
    EXPECT_TRUE(demo->caps().lotteryInviaAperturaScontrino);
    EXPECT_TRUE(demo->caps().buonoMonouso);
}

// Traces a full receipt. Two items at 6,25 less 10% add 11,25, which the gift line takes back.
// Department 1 then gets 30, and department 2 gets 12, since the -2 adjustment is a surcharge on
// 10. The 10% subtotal discount turns 42 into 37,80, that is 27 and 10,80 by department.
// ScontoPagare lowers the amount due to 37,02 without touching the departments.
TEST_F(DemoTest, SaleReceiptInRtMode) {
    make();
    std::int32_t n = 0;
    std::string lotteria = "LOTT1234";
    EXPECT_EQ(demo->InviaAperturaScontrinoLotteria(n, lotteria), 0);
    EXPECT_EQ(demo->InviaRiga(2, eur(6.25), 1, "ACQUA MINERALE NATURALE 1,5L", {}, 10), 0);
    EXPECT_EQ(demo->InviaRigaOmaggio(), 0);
    EXPECT_EQ(demo->InviaRiga(1, eur(30), 1, "PANE", {}, 0), 0);
    EXPECT_EQ(demo->InviaRiga(1, eur(10), 2, "VINO", eur(-2), 0), 0);
    EXPECT_EQ(demo->InviaSubtotale({}, 10), 0);
    EXPECT_EQ(demo->ScontoPagare(eur(0.78)), 0);
    // Of the 37,02 due, the tickets pay 10 and the cash pays 20, which leaves 7,02. The closing
    // rounds that to 7,00 and takes it in cash, so CONTANTE ends at 20 + 7 = 27.
    pay(10, "TR", 4);
    pay(20, "C");
    EXPECT_EQ(demo->InviaChiusuraScontrino(0), 0);

    EXPECT_EQ(anteprima(), fixture("demo_sale_rt.txt"));
    EXPECT_EQ(stored("REPARTO1"), "27");
    EXPECT_EQ(stored("REPARTO2"), "10,8");
    EXPECT_EQ(stored("REPARTO0"), "0");
    EXPECT_EQ(stored("CONTANTE"), "27");
    EXPECT_EQ(stored("NONPAGATOTICKET"), "10");
    EXPECT_EQ(stored("NUMEROSCONTRINO"), "1");
    EXPECT_EQ(stored("NUMEROCHIUSURA"), "1");
    // The closing stores the numbered tenders up to 19 even when they are zero. A higher number
    // gets a key when it is used, as LayoutNeverFailsAReceipt shows with 42.
    EXPECT_EQ(stored("TOTALE19"), "0");
    EXPECT_EQ(stored("TOTALE20"), "<none>");
    // The exchange line is the closure number followed by the receipt number, four digits each,
    // with no separator.
    EXPECT_EQ(lastSco(), "00010001\r\n");
    EXPECT_EQ(demo->Query("LASTSCO"), "NUM: 0001\r\nTOT: ERR NOT_SUPPORTED");
    EXPECT_TRUE(t.ui.allAnswered());
}

// A receipt stores its counters, and the store is replaced (and synced) once for each
// value that changed, never for one it holds already: the second of two equal receipts
// changes only its department, its tender and the numbers.
TEST_F(DemoTest, AReceiptRewritesTheStoreOnlyForTheValuesItChanges) {
    make();
    // The ASSERT inside the lambda returns from the lambda and not from the test, which is also
    // why the lambda must return void. A failed closing is recorded, but the lines after the call
    // still run.
    const auto receipt = [&] {
        open();
        sale(2.50);
        pay(2.50, "C");
        ASSERT_EQ(demo->InviaChiusuraScontrino(0), 0);
    };
    // The first receipt creates the keys, so that the second one rewrites existing values and adds
    // none. The snapshot and both counters start after it, which keeps its writes out of the
    // count.
    receipt();
    const std::string store = "config/" + std::string(kExecutableApp) + "/settings.ini";
    const std::string folder = t.tmp.file("config/" + std::string(kExecutableApp));
    const std::string before = t.tmp.read(store);

    // The replacements are counted where they are made (every whole-file write goes through
    // the platform's one function) and, where an inotify instance can be had (a machine may
    // have none left to give), where they land: a file renamed over the store.
    struct Written {
        int count = 0;
        explicit Written(const std::string& path) {
            // The hook sees the path of every whole-file write, so it compares with the store's
            // path to leave out the preview and the exchange file. Returning 0 injects no error
            // and lets the write go ahead. It captures this, so the object must stay where it is
            // while the hook is installed.
            files::faultsForTests().writeError = [this, path](const std::string& written) {
                count += written == path;
                return 0;
            };
        }
        // The hook lives outside this object and would keep a dangling this for later tests, so it
        // is cleared on every way out of the test, including a failed ASSERT.
        ~Written() { files::faultsForTests().writeError = {}; }
    } written(t.tmp.file(store));
    // IN_NONBLOCK makes the read below fail once the queue is empty, which ends the loop; a
    // blocking descriptor would hang there after the last event.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch >= 0) {
        // The watch is on the folder and not on the file. A rename puts a new inode under the
        // name, so a watch on the old file would miss the later replacements, while the folder
        // reports each one as IN_MOVED_TO with its name.
        ASSERT_GE(::inotify_add_watch(watch, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
    }
    receipt();
    int replaced = 0;
    // The buffer is aligned for inotify_event because the bytes are read through a pointer of that
    // type.
    alignas(inotify_event) char events[64 * 1024];
    for (ssize_t n; watch >= 0 && (n = ::read(watch, events, sizeof events)) > 0;) {
        for (char* at = events; at < events + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(at);
            if ((e->mask & IN_MOVED_TO) && e->len > 0 && std::string(e->name) == "settings.ini") ++replaced;
            // Events have variable length: the fixed header is followed by len bytes of name,
            // padding included. Stepping by the header size alone would land inside the name.
            at += sizeof(inotify_event) + e->len;
        }
    }
    if (watch >= 0) ::close(watch);

    const auto linesOf = [](const std::string& text) {
        std::vector<std::string> lines;
        for (std::size_t at = 0, end; at < text.size(); at = end + 2) {
            // A last line without CRLF makes find return npos; the min turns that into the text's
            // size, and end + 2 then passes the size and stops the loop.
            end = std::min(text.find("\r\n", at), text.size());
            lines.push_back(text.substr(at, end - at));
        }
        return lines;
    };
    const std::vector<std::string> was = linesOf(before);
    const std::vector<std::string> is = linesOf(t.tmp.read(store));
    // The comparison goes line by line, so it needs the same number of lines in both texts. An
    // ASSERT is used because the loop indexes both vectors with one counter.
    ASSERT_EQ(was.size(), is.size());
    int changed = 0;
    for (std::size_t i = 0; i < was.size(); ++i) changed += was[i] != is[i];
    EXPECT_EQ(stored("REPARTO1"), "5");
    EXPECT_EQ(stored("NUMEROSCONTRINO"), "2");
    // At least three values differ: REPARTO1 and CONTANTE go from 2,50 to 5, and NUMEROSCONTRINO
    // from 1 to 2. The exact count is taken from the file, so the real check is that the number of
    // writes equals the number of changed lines.
    EXPECT_GE(changed, 3);
    EXPECT_EQ(written.count, changed);
    if (watch >= 0) {
        EXPECT_EQ(replaced, changed);
    }
}

TEST_F(DemoTest, SaleReceiptInMfMode) {
    ini("[CONFIG]\r\nIN_RT_MODE=0\r\n");
    make();
    // The number is seeded after the construction and still counts, because it is picked up for
    // the document: 41 stored gives #42 on paper. MF mode prints no closure number and no lottery
    // line, and it leaves no LASTSCO1.txt.
    store("NUMEROSCONTRINO", "41");
    std::int32_t n = 0;
    std::string lotteria = "LOTT1234";
    demo->InviaAperturaScontrinoLotteria(n, lotteria);
    sale(10);
    demo->InviaChiusuraScontrino(0);
    EXPECT_EQ(anteprima(), crlfLines({kLogoLine, kQuenk, kDemoQ, "", "    FAC-SIMILE SCONTRINO", "",
                                      line("n. 1 X ", "10,00"), " ", " ", line("TOTALE", "10,00"), " ",
                                      line("CONTANTE", "10,00"), " ", line("14/12/2026", "#42"),
                                      " RT 25IAT123456"}));
    EXPECT_EQ(lastSco(), "<none>");
    EXPECT_EQ(stored("NUMEROSCONTRINO"), "42");
}

// The amount left at the closing is paid in cash, to the nearest five cents when rounding is on.
// The printed difference is amount due minus cash: 10,02 pays 10,00 and prints 0,02, while 10,03
// pays 10,05 and prints -0,02. CONTANTE books the rounded cash.
TEST_F(DemoTest, ClosingPaysWhatIsLeftInCash) {
    struct Case {
        const char* total;
        const char* rounding;
        bool zeroPayment;
        std::vector<std::string> tail;
        const char* contante;
    } cases[] = {
        {"10,02", "1", false, {line("CONTANTE", "10,00"), line("Arrotondamento", "0,02")}, "10"},
        {"10,03", "1", false, {line("CONTANTE", "10,05"), line("Arrotondamento", "-0,02")}, "10,05"},
        {"10,02", "0", false, {line("CONTANTE", "10,02")}, "10,02"},
        {"10,02", "1", true, {line("CONTANTE", "0,00"), line("CONTANTE", "10,00"), line("Arrotondamento", "0,02")},
         "10"},
    };
    for (const Case& c : cases) {
        test::TestContext local;
        local.tmp.write("prog/QUILMERA2.INI", std::string("[0]\r\nARROTONDAMENTO=") + c.rounding + "\r\n");
        local.ui.expect("", IDOK);
        DEMO d(local.ctx);
        std::int32_t n = 0;
        d.InviaAperturaScontrino(n);
        d.InviaRiga(1, layout::parseStoreAmount(c.total), 1, "", {}, 0);
        // A zero cash payment prints its own CONTANTE 0,00 line and leaves the full amount due, so
        // the closing still adds the real cash line. LINEPRINTER treats the same call as payment
        // of the rest.
        if (c.zeroPayment) {
            Currency zero{};
            std::int16_t none = 0;
            d.InviaTotale(zero, "C", none);
        }
        d.InviaChiusuraScontrino(0);
        std::vector<std::string> expected = {line("n. 1 X ", c.total), " ", " ", line("TOTALE", c.total), " "};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        expected.insert(expected.end(), {" ", " 14/12/2026           0001-0001", " RT 25IAT123456"});
        std::vector<std::string> got;
        const auto& lines = frmScontrinoDemo(local.ctx).lines();
        for (std::size_t i = 6; i + 1 < lines.size(); ++i) got.push_back(lines[i].plainText());
        EXPECT_EQ(got, expected) << c.total << " rounding " << c.rounding;
        EXPECT_EQ(local.settings.getSetting(kExecutableApp, "DEMO", "CONTANTE", ""), c.contante);
    }
}

// With 20 paid on 17,52 the change is 2,48, which rounds to 2,50. The cash counter keeps the
// payment less the change, so it holds 17,50 with rounding and 17,52 without.
TEST_F(DemoTest, ChangeIsRoundedToFiveCentsWhenRoundingIsOn) {
    struct Case {
        const char* rounding;
        const char* resto;
        const char* contante;
    } cases[] = {{"1", "2,50", "17,5"}, {"0", "2,48", "17,52"}};
    for (const Case& c : cases) {
        test::TestContext local;
        local.tmp.write("prog/QUILMERA2.INI", std::string("[0]\r\nARROTONDAMENTO=") + c.rounding + "\r\n");
        local.ui.expect("", IDOK);
        DEMO d(local.ctx);
        std::int32_t n = 0;
        d.InviaAperturaScontrino(n);
        d.InviaRiga(1, eur(17.52), 1, "", {}, 0);
        Currency paid = eur(20);
        std::int16_t none = 0;
        d.InviaTotale(paid, "C", none);
        d.InviaChiusuraScontrino(0);
        const auto& lines = frmScontrinoDemo(local.ctx).lines();
        // RESTO is fifth from the end: a blank, the date line, the serial line and the open line
        // follow it.
        EXPECT_EQ(lines[lines.size() - 5].plainText(), line("RESTO", c.resto)) << c.rounding;
        EXPECT_EQ(local.settings.getSetting(kExecutableApp, "DEMO", "CONTANTE", ""), c.contante);
    }
}

// The result is the nearest multiple of five cents for positive amounts: 10,02 goes down to 10,00
// and 10,03 up to 10,05. A negative amount comes back as it was, as -10,03 shows.
TEST_F(DemoTest, ArrotondaImportoRoundsToFiveCents) {
    const std::pair<double, double> cases[] = {{10.01, 10.00}, {10.02, 10.00}, {10.03, 10.05}, {10.04, 10.05},
                                               {10.05, 10.05}, {10.00, 10.00}, {-10.03, -10.03}, {2.48, 2.50}};
    for (const auto& [in, out] : cases) EXPECT_EQ(DEMO::ArrotondaImporto(eur(in)), eur(out)) << in;
}

// Each way of taking 10 off a document of 40 must leave the same figures. The departments are
// reduced in proportion to what they hold: the factor is 30/40, so 30 becomes 22,50 and 10 becomes
// 7,50. The printed lines differ, and the voucher and the down payment print no subtotal.
TEST_F(DemoTest, DocumentAdjustmentsAreSpreadOverTheDepartments) {
    struct Case {
        const char* name;
        std::function<void(DEMO&)> adjust;
        std::vector<std::string> printed;
    };
    const Case cases[] = {
        {"subtotal discount", [](DEMO& d) { d.InviaSubtotale(eur(10), 0); },
         {line("SUBTOTALE", "40,00", 21), line("Sconto ", "-10,00")}},
        {"subtotal percentage", [](DEMO& d) { d.InviaSubtotale({}, 25); },
         {line("SUBTOTALE", "40,00", 21), line("sconto 25% ", "-10,00")}},
        {"voucher", [](DEMO& d) { d.BuonoMonouso(eur(10)); }, {line("BUONO MONOUSO", "-10,00")}},
        {"down payment", [](DEMO& d) { d.StornoAcconto(eur(10)); }, {line("STORNO ACCONTO", "-10,00")}},
    };
    for (const Case& c : cases) {
        test::TestContext local;
        local.ui.expect("", IDOK);
        DEMO d(local.ctx);
        std::int32_t n = 0;
        d.InviaAperturaScontrino(n);
        d.InviaRiga(1, eur(30), 1, "", {}, 0);
        d.InviaRiga(1, eur(10), 2, "", {}, 0);
        c.adjust(d);
        EXPECT_EQ(d.importiReparto()[1], eur(22.5)) << c.name;
        EXPECT_EQ(d.importiReparto()[2], eur(7.5)) << c.name;
        EXPECT_EQ(d.totaleDocumento(), eur(30)) << c.name;
        std::vector<std::string> got;
        const auto& lines = frmScontrinoDemo(local.ctx).lines();
        // The adjustment starts at index 12: six header lines plus three for each of the two
        // sales.
        for (std::size_t i = 12; i + 1 < lines.size(); ++i) got.push_back(lines[i].plainText());
        EXPECT_EQ(got, c.printed) << c.name;
    }
}

TEST_F(DemoTest, SurchargesOnTheDocument) {
    make();
    open();
    sale(40);
    // Negative arguments turn the discounts into surcharges. The percentage comes first and is
    // taken on the 40 before the fixed amount is added: 5% of 40 is 2,00, whereas 5% of 42 would
    // be 2,10. The total is 40 + 2 + 2 = 44.
    demo->InviaSubtotale(eur(-2), -5);
    EXPECT_EQ(body(), (std::vector<std::string>{line("n. 1 X ", "40,00"), " ", " ", line("SUBTOTALE", "40,00", 21),
                                                line("Magg. -5% ", "2,00"), line("Maggior. ", "2,00")}));
    EXPECT_EQ(demo->totaleDocumento(), eur(44));
    EXPECT_EQ(demo->importiReparto()[1], eur(44));
}

TEST_F(DemoTest, GiftLineTakesBackWhatTheLastLineAdded) {
    make();
    open();
    // The line adds 12,50 less 10%, that is 11,25. The gift has to take back this net figure, from
    // both the total and department 3; taking back the gross 12,50 would leave them at -1,25.
    demo->InviaRiga(2, eur(6.25), 3, "", {}, 10);
    EXPECT_EQ(demo->totaleDocumento(), eur(11.25));
    demo->InviaRigaOmaggio();
    EXPECT_EQ(demo->totaleDocumento(), Currency{});
    EXPECT_EQ(demo->importiReparto()[3], Currency{});
    EXPECT_EQ(body(), (std::vector<std::string>{line("n. 2 X ", "6,25"), " ", line("Sconto 10% ", "-1,25"), " ",
                                                line("OMAGGIO", "-11,25"), " "}));
}

// The table pairs each tender code with its printed label and its settings key, which are often
// different words. A number given with "C" is ignored, an unknown code falls back to cash, and an
// empty code selects the numbered tender. For "TR" the number is a count of tickets, so 10 over 4
// prints as 4 x 2,5.
TEST_F(DemoTest, EachTenderIsBookedUnderItsOwnKey) {
    struct Case {
        const char* type;
        std::int16_t number;
        const char* label;
        const char* key;
    } cases[] = {
        {"C", 5, "CONTANTE", "CONTANTE"},
        {"A", 0, "ASSEGNI", "ASSEGNI"},
        {"R", 0, "CARTE.CRED.", "CARTECREDITO"},
        {"B", 0, "BANCOMAT", "BANCOMAT"},
        {"N", 0, "CREDITO", "CREDITO"},
        {"CM", 0, "NON PAGATO MERCI", "NONPAGATOMERCE"},
        {"CS", 0, "NON PAGATO SERVIZI", "NONPAGATOSERVIZI"},
        {"CF", 0, "NON PAGATO FATTURE", "NONPAGATOFATTURE"},
        {"SN", 0, "NON PAGATO SSN", "NONPAGATOSSN"},
        {"TR", 0, "TICKET RESTAURANT", "NONPAGATOTICKET"},
        {"TR", 4, "TICKET 4 x 2,5", "NONPAGATOTICKET"},
        {"", 3, "TOTALE 3", "TOTALE3"},
        {"X", 0, "CONTANTE", "CONTANTE"},
    };
    for (const Case& c : cases) {
        test::TestContext local;
        local.ui.expect("", IDOK);
        DEMO d(local.ctx);
        std::int32_t n = 0;
        d.InviaAperturaScontrino(n);
        d.InviaRiga(1, eur(10), 1, "", {}, 0);
        Currency amount = eur(10);
        std::int16_t number = c.number;
        d.InviaTotale(amount, c.type, number);
        // Index 11 is the tender line: six header lines, three for the sale, the total and a blank
        // come before it.
        EXPECT_EQ(frmScontrinoDemo(local.ctx).lines()[11].plainText(), line(c.label, "10,00")) << c.type;
        // The counter is read after the closing, which is when the payments reach the settings.
        d.InviaChiusuraScontrino(0);
        EXPECT_EQ(local.settings.getSetting(kExecutableApp, "DEMO", c.key, ""), "10") << c.type;
    }
}

TEST_F(DemoTest, LayoutNeverFailsAReceipt) {
    make();
    open();
    // A ticket value of 10 / 3 is printed to the cent.
    sale(10);
    pay(10, "TR", 3);
    EXPECT_EQ(body().back(), line("TICKET 3 x 3,33", "10,00"));
    // An amount too wide for its line runs past the width.
    sale(1234567890);
    // The subtotal adds up the sales, 10 + 1234567890, although 10 has already been paid. Label
    // and amount take 9 + 13 = 22 characters where 21 are available, so they are joined by a
    // single blank.
    demo->InviaSubtotale({}, 0);
    EXPECT_EQ(body().back(), " SUBTOTALE 1234567900,00");
    // A numbered tender above 19 is booked under its own key.
    pay(5, "", 42);
    demo->InviaChiusuraScontrino(0);
    EXPECT_EQ(stored("TOTALE42"), "5");
    EXPECT_EQ(stored("TOTALE41"), "<none>");
}

TEST_F(DemoTest, AdjustmentsOfAnEmptyDocumentMoveOnlyTheTotal) {
    make();
    open();
    // 10% of nothing is zero, so the total moves by -5 here and by -2 with the voucher, giving -7.
    // With every department at zero there is no proportion to share by, and the departments must
    // stay at zero.
    demo->InviaSubtotale(eur(5), 10);
    demo->BuonoMonouso(eur(2));
    EXPECT_EQ(demo->totaleDocumento(), eur(-7));
    for (Currency c : demo->importiReparto()) EXPECT_EQ(c, Currency{});
}

TEST_F(DemoTest, ImpossibleNumbersStillFailTheMember) {
    make();
    open();
    EXPECT_THROW(demo->InviaRiga(1, eur(1), 20, "", {}, 0), RunError);
    EXPECT_THROW(demo->InviaRiga(1, eur(1), -1, "", {}, 0), RunError);
    // The total is still zero after both refusals, so a bad department is rejected before its
    // amount is added.
    EXPECT_EQ(demo->totaleDocumento(), Currency{});
    Currency a = eur(1);
    for (std::int16_t bad : {std::int16_t(100), std::int16_t(-1)}) {
        std::int16_t n = bad;
        EXPECT_THROW(demo->InviaTotale(a, "", n), RunError) << bad;
    }
    // A stored amount that is not a number fails the opening.
    store("REPARTO4", "abc");
    std::int32_t n = 0;
    EXPECT_THROW(demo->InviaAperturaScontrino(n), RunError);
}

TEST_F(DemoTest, NonFiscalDocumentTakesANumber) {
    make();
    store("NUMEROSCONTRINO", "11");
    EXPECT_EQ(demo->InviaAperturaScontrinoNF(0), 0);
    // The text is cut to 30 characters first and trimmed afterwards. The two leading blanks count
    // towards the 30, which is why 28 characters are printed.
    demo->InviaTesto("  RIGA DI TESTO LIBERO CHE SUPERA I TRENTA CARATTERI");
    EXPECT_EQ(demo->InviaChiusuraScontrinoNF(0), 0);
    EXPECT_EQ(body(), (std::vector<std::string>{"   ------ NON FISCALE ------", " RIGA DI TESTO LIBERO CHE SUP",
                                                "   ------ NON FISCALE ------", " ",
                                                " 14/12/2026           0001-0012", " RT 25IAT123456"}));
    const auto& lines = frmScontrinoDemo(t.ctx).lines();
    EXPECT_TRUE(lines[6].runs[0].bold);
    EXPECT_FALSE(lines[7].runs[0].bold);
    // A non-fiscal document draws on the same sequence as a sale receipt: 11 becomes 12.
    EXPECT_EQ(stored("NUMEROSCONTRINO"), "12");
    EXPECT_EQ(demo->Query("LASTSCO"), "NUM: 0012\r\nTOT: ERR NOT_SUPPORTED");
}

// A void without a foreign serial number is a document of this register: it takes the next number,
// 7 to 8, and writes the exchange file. The first half of that line, 0005, is the closure number
// passed in for the voided document.
TEST_F(DemoTest, VoidOfThisRegistersDocument) {
    make();
    t.ctx.cfg.CfgWrStatoRTOnVoid = true;
    store("NUMEROSCONTRINO", "7");
    EXPECT_EQ(demo->AnnullaDocumento({2024, 2, 1}, 12, 5, {}, ""), 0);
    EXPECT_EQ(anteprima(), fixture("demo_void_own.txt"));
    EXPECT_EQ(stored("NUMEROSCONTRINO"), "8");
    EXPECT_EQ(lastSco(), "00050008\r\n");
}

TEST_F(DemoTest, VoidOfAnotherRegistersDocument) {
    make();
    // The option is on here as well, so the missing exchange file comes from the foreign serial
    // number and not from the setting. The void prints its reference to the other register and
    // takes no number.
    t.ctx.cfg.CfgWrStatoRTOnVoid = true;
    store("NUMEROSCONTRINO", "7");
    EXPECT_EQ(demo->AnnullaDocumentoLotteria({2024, 2, 1}, 12, 5, {}, "99XYZ000001", "LOTT"), 0);
    EXPECT_EQ(body(), (std::vector<std::string>{"      DOCUMENTO COMMERCIALE    ", "     emesso per ANNULLAMENTO   ",
                                                "    Documento di riferimento:  ", "  N. 0005-0012 del 01-02-2024",
                                                "      SU RT 99XYZ000001          ", "",
                                                cp(" Descrizione     IVA   Prezzo (€)")}));
    EXPECT_EQ(stored("NUMEROSCONTRINO"), "7");
    EXPECT_EQ(lastSco(), "<none>");
}

// Three things make a document impossible to find: the configured error number (99 by default), a
// closure number of 0, and a date after the context's day, here 15 December against the 14th. The
// hint about the simulation belongs to the first reason alone. Voids and refunds both return 1,
// but their box texts differ.
TEST_F(DemoTest, VoidsAndRefundsTheRegisterCannotFindAreRefused) {
    const std::string sentence =
        "(Simulazione: lo scontrino n. 99 crea questa situazione, provare con un altro numero di scontrino)";
    struct Case {
        DateTime date;
        std::int16_t number, closure;
        bool withSentence;
    } cases[] = {
        {{2024, 2, 1}, 99, 5, true},
        {{2024, 2, 1}, 12, 0, false},
        {{2026, 12, 15}, 12, 5, false},
    };
    make();
    for (const Case& c : cases) {
        const std::string tail = "OPERAZIONE ANNULLATA\r\n" + (c.withSentence ? sentence : std::string());
        t.ui.expect("Display operatore:\r\nSCONTRINO NON TROVATO O GIA' ANNULLATO\r\n" + tail, IDOK, "demo.refused");
        EXPECT_EQ(demo->AnnullaDocumento(c.date, c.number, c.closure, {}, ""), 1);
        t.ui.expect("Display operatore:\r\nSCONTRINO NON TROVATO\r\n" + tail, IDOK, "demo.refused");
        EXPECT_EQ(demo->InviaAperturaPraticaReso(c.date, c.number, c.closure, ""), 1);
    }
    EXPECT_EQ(anteprima(), "");
    EXPECT_TRUE(t.ui.allAnswered());
}

// In MF mode the three calls return 300 and print nothing, even though the same date and numbers
// are accepted in RT mode.
TEST_F(DemoTest, VoidsAndRefundsNeedRtMode) {
    ini("[CONFIG]\r\nIN_RT_MODE=0\r\n");
    make();
    EXPECT_EQ(demo->AnnullaDocumento({2024, 2, 1}, 12, 5, {}, ""), 300);
    EXPECT_EQ(demo->InviaAperturaPraticaReso({2024, 2, 1}, 12, 5, ""), 300);
    EXPECT_EQ(demo->InviaAperturaPraticaResoSpeciale({2024, 2, 1}, "RIF", ""), 300);
    EXPECT_EQ(anteprima(), "");
}

TEST_F(DemoTest, RefundDocumentClosesWithoutPayments) {
    make();
    EXPECT_EQ(demo->InviaAperturaPraticaResoLotteria({2024, 2, 1}, 12, 5, "99XYZ000001", "LOTT5678"), 0);
    // The flag is raised by the test after the opening; the closing has to clear it, or later
    // payments would be ignored too. With the payment skipped, the closing prints cash of 0,00 and
    // books nothing in CONTANTE.
    t.ctx.fResoInCorso = true;
    sale(10);
    pay(10, "C");  // the executor's payments do nothing while the refund runs
    EXPECT_EQ(demo->InviaChiusuraScontrino(0), 0);
    EXPECT_FALSE(t.ctx.fResoInCorso);
    EXPECT_EQ(body(), (std::vector<std::string>{
                          "     DOCUMENTO COMMERCIALE", "     emesso per RESO MERCE", "   Documento di riferimento:  ",
                          "  N. 0005-0012 del 01-02-2024", "    99XYZ000001", " ", " ", line("n. 1 X ", "10,00"), " ",
                          " ", line("TOTALE", "10,00"), " ", line("CONTANTE", "0,00"), " ",
                          " Codice lott.: LOTT5678", "", "", " 14/12/2026           0001-0001", " RT 25IAT123456"}));
    EXPECT_EQ(frmScontrinoDemo(t.ctx).lines()[4].plainText(), "        FAC-SIMILE RESO");
    EXPECT_EQ(stored("CONTANTE"), "0");
}

TEST_F(DemoTest, DocumentsWithAGenericReference) {
    make();
    EXPECT_EQ(demo->AnnullaDocumentoSpeciale({2024, 3, 9}, "RIF-1", "LOTT"), 0);
    EXPECT_EQ(body(), (std::vector<std::string>{"      DOCUMENTO COMMERCIALE    ", "     emesso per ANNULLAMENTO   ",
                                                "      riferimento generico a", "  documento emesso il 09-03-2024",
                                                " "}));
    EXPECT_EQ(demo->InviaAperturaPraticaResoSpeciale({2024, 3, 9}, "RIF-1", ""), 0);
    EXPECT_EQ(body(), (std::vector<std::string>{"     DOCUMENTO COMMERCIALE", "     emesso per RESO MERCE",
                                                "     riferimento generico a", "  documento emesso il 09-03-2024",
                                                " ", " "}));
    EXPECT_EQ(stored("NUMEROSCONTRINO"), "<none>");
}

// Reports read the stored counters directly, without an open document. The VAT journal leaves them
// alone, which is why printing it twice gives the same text. The fiscal closure prints and then
// resets them.
TEST_F(DemoTest, ReportsAndTheFiscalClosure) {
    make();
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"REPARTO1", "100,5"}, {"REPARTO3", "-20"}, {"REPARTO10", "1234,5"}, {"TOTALE2", "30"},
             {"TOTALE10", "5"}, {"TOTALE42", "8"}, {"CONTANTE", "50"}, {"CARTECREDITO", "10,25"},
             {"CREDITO", "7"}, {"NONPAGATOMERCE", "3"}, {"NUMEROSCONTRINO", "12"}, {"NUMEROCHIUSURA", "5"}})
        store(key, value);

    EXPECT_EQ(demo->InviaGiornaleIVA(), 0);
    const std::string giornale = anteprima();
    EXPECT_EQ(demo->InviaGiornaleIVA(), 0);
    // The preview file grows: a second document is appended after a row of equals signs. The file
    // is then put back to a single journal, so that the fixture holds one of each report.
    EXPECT_EQ(anteprima(), giornale + "================================\r\n" + giornale);
    t.tmp.write("prog/ANTEPRIMA.TXT", giornale);
    EXPECT_EQ(demo->InviaRapportoTotali(), 0);
    EXPECT_EQ(demo->InviaChiusuraFiscale(), 0);
    EXPECT_EQ(anteprima(), fixture("demo_reports.txt"));

    for (const char* key : {"REPARTO1", "REPARTO3", "REPARTO10", "TOTALE2", "TOTALE10", "TOTALE42", "CONTANTE",
                            "CARTECREDITO", "CREDITO", "NUMEROSCONTRINO"})
        EXPECT_EQ(stored(key), "0") << key;
    // The closure does not reset the unpaid amounts, and it raises the closure number from 5 to 6.
    // The next receipt then starts again at 0001 under 0006 and carries the 3 over unchanged.
    EXPECT_EQ(stored("NONPAGATOMERCE"), "3");
    EXPECT_EQ(stored("NUMEROCHIUSURA"), "6");

    open();
    sale(1);
    demo->InviaChiusuraScontrino(0);
    EXPECT_EQ(body()[body().size() - 2], " 14/12/2026           0006-0001");
    EXPECT_EQ(stored("NONPAGATOMERCE"), "3");
}

TEST_F(DemoTest, AClosureWithNoSalesPrintsAnEmptyPeriod) {
    make();
    EXPECT_EQ(demo->InviaChiusuraFiscale(), 0);
    // With nothing sold, the two rules stand next to each other with no department line between
    // them. The closure number, not stored so far, counts as 1 and becomes 2.
    EXPECT_EQ(body(3), (std::vector<std::string>{"        CHIUSURA FISCALE", " ", " " + std::string(30, '-'),
                                                 " " + std::string(30, '-'), line("TOTALE ", "0,00"),
                                                 " " + std::string(30, '-'), "     Effettuati Azzeramenti",
                                                 " " + std::string(30, '-')}));
    EXPECT_EQ(stored("NUMEROCHIUSURA"), "2");
}

// The third argument selects the displays: 1 is the operator, 2 the customer, 3 both. With 0 a box
// still appears, with empty text, so each case needs its queued answer.
TEST_F(DemoTest, DisplayDrawerAndTheMembersThatDoNothing) {
    make();
    const struct {
        std::int16_t d;
        const char* text;
    } cases[] = {
        {1, "Display operatore:\r\nUNO\r\nDUE"},
        {2, "\r\nDisplay cliente:\r\nUNO\r\nDUE"},
        {3, "Display operatore:\r\nUNO\r\nDUE\r\nDisplay cliente:\r\nUNO\r\nDUE"},
        {0, ""},
    };
    for (const auto& c : cases) {
        t.ui.expect("", IDOK, "demo.display");
        EXPECT_EQ(demo->Display("UNO", "DUE", c.d), 0);
        EXPECT_EQ(t.ui.shown.back().text, c.text) << c.d;
    }
    t.ui.expect("Cassetto aperto", IDOK, "demo.drawer");
    EXPECT_EQ(demo->InviaAperturaCassetto(), 0);

    EXPECT_EQ(demo->InviaVarCourtesy("x"), 0);
    EXPECT_EQ(demo->InviaCourtesy({"a"}), 0);
    EXPECT_EQ(demo->InviaConferma(), 0);
    EXPECT_EQ(demo->PaperEndResume(), 0);
    EXPECT_EQ(demo->VerificaRegistratoreConnesso(), 0);
    // These calls return 300, the value that voids return in MF mode, while the ones above answer
    // 0 without any effect checked here.
    EXPECT_EQ(demo->StampaDGFE(1, {}, {}, 1, 2), 300);
    EXPECT_EQ(demo->RistampaScontrino({}, 1), 300);
    EXPECT_EQ(demo->ImpostaReparti({"a"}), 300);
    EXPECT_EQ(demo->InviaBarcodeEx("EAN13", 10, true, "123"), 300);
    EXPECT_TRUE(t.ui.allAnswered());

    test::TestContext quiet;
    quiet.tmp.write("prog/QUILMERA2.INI", "[0]\r\nSHOWDISPLAY=0\r\n");
    quiet.ui.expect("", IDOK, "demo.mode");
    DEMO d(quiet.ctx);
    EXPECT_EQ(d.Display("UNO", "DUE", 3), 0);
    // The one box counted is the mode box from the construction; with SHOWDISPLAY=0 the display
    // call returns 0 and shows nothing.
    EXPECT_EQ(quiet.ui.shown.size(), 1u);
}

TEST_F(DemoTest, QueriesAndPaymentOrder) {
    make();
    EXPECT_EQ(demo->Query("MAT"), "25IAT123456");
    // Query names are case-sensitive, and an unknown name is echoed back in front of the error
    // text. Before the first receipt the last number reads 0000.
    EXPECT_EQ(demo->Query("mat"), "mat: ERR NOT_SUPPORTED");
    EXPECT_EQ(demo->Query("LASTSCO"), "NUM: 0000\r\nTOT: ERR NOT_SUPPORTED");
    EXPECT_EQ(demo->Query("XYZ"), "XYZ: ERR NOT_SUPPORTED");
    EXPECT_EQ(demo->GetSerialNo(), "25IAT123456");
    EXPECT_EQ(demo->GetOrdineTotali(), (std::vector<std::string>{"A", "B", "R", "C", "CM", "CS", "CF", "SN", "TR",
                                                                 "N", "1", "2", "3", "4", "5", "6", "7", "8", "9"}));
}

TEST_F(DemoTest, HeaderLinesAndTextLines) {
    make();
    EXPECT_EQ(demo->InviaIntestazione({"BAR SPORT", "", "VIA ROMA 1"}), 0);
    EXPECT_EQ(t.settings.getSetting(kExecutableApp, "Intestazione", "Riga1", ""), "BAR SPORT");
    // The default "x" would show through if the empty line had not been stored. The empty line is
    // kept in the settings but skipped in print, so the third text follows directly on the first.
    EXPECT_EQ(t.settings.getSetting(kExecutableApp, "Intestazione", "Riga2", "x"), "");
    EXPECT_EQ(t.settings.getSetting(kExecutableApp, "Intestazione", "Riga3", ""), "VIA ROMA 1");
    open();
    demo->InviaCodiceFiscale("  RSSMRA80A01H501UXYZ");
    const auto& lines = frmScontrinoDemo(t.ctx).lines();
    EXPECT_EQ(lines[1].plainText(), blanks(20) + "BAR SPORT");
    EXPECT_EQ(lines[2].plainText(), blanks(20) + "VIA ROMA 1");
    EXPECT_EQ(lines[lines.size() - 2].plainText(), " C.F. RSSMRA80A01H50");  // the first 16 characters, then trimmed
}

TEST_F(DemoTest, ClearDisplayHidesTheWindow) {
    make();
    open();
    sale(1);
    EXPECT_EQ(demo->ClearDisplay(), 0);
    EXPECT_FALSE(frmScontrinoDemo(t.ctx).visible());
    // After the window is hidden, the sale of 2 does not reach the preview file, while the sale of
    // 1 is there although the document was not closed.
    sale(2);
    EXPECT_EQ(anteprima().find("2,00"), std::string::npos);
    EXPECT_NE(anteprima().find("1,00"), std::string::npos);
}

}  // namespace
}  // namespace q2
