// Client texts against the Ditron command language on its three transports (command file,
// HTTP, TCP stream): every kind of text an operation carries, with each byte that could end
// a line or a quoted value. What reaches the register is the batch the operation means, line
// for line, with the text inside its own quoted value, or the batch without that line and 310.
// Read back with the register's grammar, a sale row, a subtotal and the reference of an
// earlier document give exactly the fields the operation meant, for generated texts and for
// numbers inside and outside each field's range; or nothing of them is sent, with 310.
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ini.h"
#include "drivers/ditron_command/DITRON_REST.h"
#include "drivers/ditron_command/DITRON_Streaming.h"
#include "drivers/ditron_command/DITRON_WinECR.h"
#include "drivers/ditron_command/command_reader.h"
#include "drivers/ditron_command/rest_sim.h"
#include "drivers/ditron_command/stream_sim.h"
#include "drivers/ditron_command/winecr_service_sim.h"
#include "support/control_bytes.h"
#include "support/test_context.h"

namespace q2 {
namespace {

Currency money(double v) { return Currency::fromDouble(v); }

bool lineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

const std::vector<std::string>& hostileTexts() {
    static const std::vector<std::string> texts = {
        "AB",
        std::string("A\0B", 3),
        "A\x02" "B",
        "A\x03" "B",
        "A\rB",
        "A\nB",
        "A\r\nCHIUS\r\nB",
        "A\tB",
        "A\x1b" "B",
        "A\x7f" "B",
        "A'B",
        "A''B",
        "A', TERM=49\r\nB",
        "A'\r\nCHIUS\r\n'B",
        "A,B",
        "A=B",
        "A&B",
        "A%B",
        "A;B",
    };
    return texts;
}

// The line with each quoted value replaced by '' and its apostrophes checked: a value ends
// at a single apostrophe, two stand for one. "<open>" marks a value never closed.
std::string skeleton(const std::string& line) {
    std::string out;
    bool inside = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (!inside) {
            out += c;
            if (c == '\'') inside = true;
        } else if (c == '\'') {
            if (i + 1 < line.size() && line[i + 1] == '\'') {
                ++i;
            } else {
                out += c;
                inside = false;
            }
        }
    }
    if (inside) out += "<open>";
    return out;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2)
        lines.push_back(text.substr(from, at - from));
    lines.push_back(text.substr(from));
    return lines;
}

// One driver on one transport: what it has sent so far, as one text of CR LF lines.
struct Bench {
    virtual ~Bench() = default;
    virtual DitronCommandDriver& driver() = 0;
    virtual std::string sentSoFar() = 0;
    // The web service and the stream make no use of the lottery code or of another
    // register's serial number.
    virtual bool takesEveryText() const { return false; }
    test::TestContext t;
    Bench() {
        t.clock.realGraceMs = 50;
        t.ctx.MaxTextLen = 30;
        t.ctx.fModoRT = true;
        for (const char* s : {"31", "32", "39"}) ScriviIni("MATRICOLART", "25IAT000001", t.ctx.iniPath(), s);
    }
};

struct CommandFile : Bench {
    test::WinEcrServiceSim service{t.programDir + "/disco.txt", t.programDir + "/disco.err"};
    DITRON_WinECR drv{t.ctx};
    CommandFile() {
        t.clock.peerLooks = [this] { return std::optional(service.looks()); };
    }
    DitronCommandDriver& driver() override { return drv; }
    bool takesEveryText() const override { return true; }
    std::string sentSoFar() override {
        std::string all;
        for (const std::string& file : service.taken()) all += file + "\r\n";
        return all;
    }
};

struct Http : Bench {
    test::DitronRestSim sim;
    std::unique_ptr<DITRON_REST> drv;
    Http() {
        t.ctx.cfg.CfgIP = sim.address();
        drv = std::make_unique<DITRON_REST>(t.ctx);
        // The serial-number question is not carried on this transport: one box, then the INI.
        t.ui.expect("Errore nell'invio del pacchetto HTTP");
    }
    DitronCommandDriver& driver() override { return *drv; }
    std::string sentSoFar() override {
        std::string all;
        for (const auto& r : sim.requests()) {
            auto it = r.fields.find("content");
            if (it != r.fields.end()) all += it->second + "\r\n";
        }
        return all;
    }
};

struct Stream : Bench {
    test::DitronStreamSim sim;
    std::unique_ptr<DITRON_Streaming> drv;
    Stream() {
        t.ctx.cfg.CfgIP = "127.0.0.1";
        t.ctx.cfg.CfgTcpPort = sim.port();
        drv = std::make_unique<DITRON_Streaming>(t.ctx);
    }
    DitronCommandDriver& driver() override { return *drv; }
    std::string sentSoFar() override {
        sim.settle();
        std::string all;
        for (const auto& batch : sim.batches())
            for (const std::string& line : batch) all += line + "\r\n";
        return all;
    }
};

struct Kind {
    const char* name;
    bool raw;  // carried as it stands (codes, references): any control byte refuses it
    // Runs the operation with the text (nothing of it when `skip`) inside whatever document
    // it belongs to; returns the operation's result.
    std::function<std::int32_t(Bench&, const std::string&, bool skip)> run;
    bool commandFileOnly = false;
};

std::int32_t receipt(Bench& b, const std::function<std::int32_t()>& inside) {
    DitronCommandDriver& d = b.driver();
    std::int32_t n = 0;
    d.InviaAperturaScontrino(n);
    d.InviaRiga(1, money(1), 1, "X", money(0), 0);
    const std::int32_t r = inside();
    Currency amount = money(1);
    std::int16_t num = 0;
    d.InviaTotale(amount, "C", num);
    d.InviaChiusuraScontrino(0);
    return r;
}

std::vector<Kind> kinds() {
    return {
        {"sale description", false,
         [](Bench& b, const std::string& t, bool skip) {
             return receipt(b, [&] { return skip ? 0 : b.driver().InviaRiga(2, money(3), 2, t, money(0), 0); });
         }},
        {"free text line", false,
         [](Bench& b, const std::string& t, bool skip) {
             return receipt(b, [&] { return skip ? 0 : b.driver().InviaTesto(t); });
         }},
        {"courtesy line", false,
         [](Bench& b, const std::string& t, bool skip) {
             return receipt(b, [&] { return skip ? 0 : b.driver().InviaVarCourtesy(t); });
         }},
        {"barcode", true,
         [](Bench& b, const std::string& t, bool skip) {
             return receipt(b, [&] { return skip ? 0 : b.driver().InviaBarcodeEx("EAN13", 1, true, t); });
         }},
        {"tax code", true,
         [](Bench& b, const std::string& t, bool skip) {
             const std::int32_t r = skip ? 0 : b.driver().InviaCodiceFiscale(t);
             receipt(b, [] { return 0; });
             return r;
         }},
        {"non-fiscal line", false,
         [](Bench& b, const std::string& t, bool skip) {
             DitronCommandDriver& d = b.driver();
             d.InviaAperturaScontrinoNF(0);
             const std::int32_t r = skip ? 0 : d.InviaTesto(t);
             d.InviaChiusuraScontrinoNF(0);
             return r;
         }},
        {"header line", false,
         [](Bench& b, const std::string& t, bool skip) { return skip ? 0 : b.driver().InviaIntestazione({"X", t}); }},
        {"display", false,
         [](Bench& b, const std::string& t, bool skip) { return skip ? 0 : b.driver().Display(t, "X", 3); }},
        {"lottery code", true,
         [](Bench& b, const std::string& t, bool skip) {
             std::string code = t;
             std::int32_t n = 0;
             DitronCommandDriver& d = b.driver();
             const std::int32_t r = skip ? 0 : d.InviaAperturaScontrinoLotteria(n, code);
             d.InviaRiga(1, money(1), 1, "X", money(0), 0);
             Currency amount = money(1);
             std::int16_t num = 0;
             d.InviaTotale(amount, "C", num);
             d.InviaChiusuraScontrino(0);
             return r;
         },
         true},
        {"serial number of a return", true,
         [](Bench& b, const std::string& t, bool skip) {
             DitronCommandDriver& d = b.driver();
             const std::int32_t r = skip ? 0 : d.InviaAperturaPraticaReso(DateTime{2024, 3, 1}, 34, 12, t);
             d.InviaRiga(1, money(1), 1, "X", money(0), 0);
             Currency amount = money(1);
             std::int16_t num = 0;
             d.InviaTotale(amount, "C", num);
             d.InviaChiusuraScontrino(0);
             b.t.ctx.fResoInCorso = false;
             return r;
         },
         true},
    };
}

// What `run` sends with this text (or without the operation).
std::string sentBy(Bench& b, const Kind& kind, const std::string& text, bool skip, std::int32_t& result) {
    const std::string before = b.sentSoFar();
    result = kind.run(b, text, skip);
    const std::string after = b.sentSoFar();
    EXPECT_EQ(after.compare(0, before.size(), before), 0);
    return after.substr(before.size());
}

void check(Bench& b) {
    // Ask the serial number once, so that no question comes in the middle of a case.
    b.driver().GetSerialNo();
    for (const Kind& kind : kinds()) {
        if (kind.commandFileOnly && !b.takesEveryText()) continue;
        std::int32_t ignored = 0;
        const std::string baseline = sentBy(b, kind, "AB", false, ignored);
        const std::string without = sentBy(b, kind, "", true, ignored);
        ASSERT_NE(baseline, without) << kind.name;
        for (const std::string& text : hostileTexts()) {
            SCOPED_TRACE(std::string(kind.name) + " with " + ::testing::PrintToString(text));
            std::int32_t result = 0;
            const std::string sent = sentBy(b, kind, text, false, result);
            const bool refuse = kind.raw ? test::hasControlByte(text) : lineBreak(text);
            if (refuse) {
                EXPECT_EQ(result, codice::ValoriNonValidi);
                EXPECT_EQ(sent, without);
                continue;
            }
            EXPECT_EQ(result, 0);
            const std::vector<std::string> got = linesOf(sent);
            const std::vector<std::string> meant = linesOf(baseline);
            ASSERT_EQ(got.size(), meant.size()) << sent;
            for (std::size_t i = 0; i < got.size(); ++i) {
                EXPECT_FALSE(test::hasControlByte(got[i])) << got[i];
                EXPECT_EQ(skeleton(got[i]), skeleton(meant[i])) << got[i];
            }
        }
    }
}

TEST(DitronTextGuard, CommandFile) {
    CommandFile b;
    check(b);
}

TEST(DitronTextGuard, Http) {
    Http b;
    check(b);
}

TEST(DitronTextGuard, Stream) {
    Stream b;
    check(b);
}

// A control byte of a printed text prints as a blank at cleaning level 0 too; a line break
// is refused whole.
TEST(DitronTextGuard, PrintedTextsKeepTheirPrintableCharacters) {
    CommandFile b;
    std::int32_t n = 0;
    b.drv.InviaAperturaScontrino(n);
    EXPECT_EQ(b.drv.InviaRiga(1, money(1), 1, "Pane\x03" "fresco\t'1 kg'", money(0), 0), 0);
    EXPECT_EQ(b.drv.InviaTesto("Riga\runo"), codice::ValoriNonValidi);
    EXPECT_EQ(b.drv.record().Comandi, "vend rep= 1, pre=1.00, des='Pane fresco ''1 kg'''\r\n");
}

// ---- round trip ----

namespace lang = test::ditronlang;

// The commands of a batch as the register reads them; a line it cannot read fails the test.
std::vector<lang::Comando> commandsOf(const std::string& sent) {
    std::vector<lang::Comando> out;
    for (const std::string& line : lang::righe(sent)) {
        const std::optional<lang::Comando> c = lang::leggi(line);
        EXPECT_TRUE(c.has_value()) << "unreadable line: " << line;
        if (c) out.push_back(*c);
    }
    return out;
}

std::vector<lang::Comando> named(const std::vector<lang::Comando>& all, const std::string& name) {
    std::vector<lang::Comando> out;
    for (const lang::Comando& c : all)
        if (c.nome == name) out.push_back(c);
    return out;
}

struct Sale {
    float qty;
    double price;
    std::int16_t department;
    std::string description;
    double valueDiscount = 0;
    float percent = 0;
};

std::string show(const Sale& s) {
    return "qty " + ::testing::PrintToString(s.qty) + " price " + std::to_string(s.price) + " dept " +
           std::to_string(s.department) + " des " + ::testing::PrintToString(s.description) + " val " +
           std::to_string(s.valueDiscount) + " perc " + ::testing::PrintToString(s.percent);
}

// What the register must read as the description: control bytes as blanks, blanks around
// it dropped, cut to the width (30), the web service's "&" as "e".
std::string meantDescription(const std::string& text, bool ampersandAsE) {
    std::string t;
    for (char c : text) t += test::hasControlByte(std::string(1, c)) ? ' ' : (ampersandAsE && c == '&') ? 'e' : c;
    auto trimmed = [](std::string v) { return std::string(lang::spogliato(v)); };
    return trimmed(trimmed(t).substr(0, std::min<std::size_t>(trimmed(t).size(), 30)));
}

long long cents(double v) { return std::llround(v * 100.0); }

// The sale row, its discounts and the row that follows it, read back: the fields the
// operation meant, one row of the department, nothing more.
void checkSaleRead(const std::vector<lang::Comando>& got, const Sale& s, bool ampersandAsE) {
    const std::vector<lang::Comando> rows = named(got, "vend");
    // The marker row opened the receipt, this row follows.
    ASSERT_EQ(rows.size(), 2u);
    const lang::Comando& row = rows[1];
    EXPECT_EQ(lang::intero(row.campo("rep").value_or("x")), std::optional<long long>(s.department));
    EXPECT_EQ(lang::centesimi(row.campo("pre").value_or("x")), std::optional<long long>(cents(s.price)));
    if (s.qty == 1.0f) {
        EXPECT_FALSE(row.campo("qty"));
    } else {
        const std::optional<double> q = lang::decimale(row.campo("qty").value_or("x"));
        ASSERT_TRUE(q) << row.campo("qty").value_or("(none)");
        EXPECT_EQ(static_cast<float>(*q), std::fabs(s.qty));
    }
    EXPECT_EQ(row.ha("reso"), s.qty < 0);
    const std::string des = meantDescription(s.description, ampersandAsE);
    EXPECT_EQ(row.campo("des").value_or(""), des);
    EXPECT_EQ(row.campo("des").has_value(), !des.empty());
    for (const auto& [name, value] : row.campi)
        EXPECT_TRUE(name == "rep" || name == "pre" || name == "qty" || name == "des") << name << "=" << value;

    const std::vector<lang::Comando> value = named(got, "sconto");
    if (s.valueDiscount > 0) {
        ASSERT_EQ(value.size(), 1u);
        EXPECT_EQ(lang::centesimi(value[0].campo("val").value_or("x")), cents(s.valueDiscount));
    } else {
        EXPECT_TRUE(value.empty());
    }
    const std::vector<lang::Comando> surcharge = named(got, "inp");
    std::size_t plus = 0;
    for (const lang::Comando& c : surcharge) {
        if (c.campo("term") != std::optional<std::string>("TSPIU")) continue;
        ++plus;
        EXPECT_EQ(lang::centesimi(c.campo("num").value_or("x")), cents(-s.valueDiscount));
    }
    EXPECT_EQ(plus, s.valueDiscount < 0 ? 1u : 0u);
    const std::vector<lang::Comando> discount = named(got, s.percent > 0 ? "perca" : "percb");
    if (s.percent != 0) {
        ASSERT_EQ(discount.size(), 1u);
        EXPECT_EQ(lang::centesimi(discount[0].campo("aliq").value_or("x")), cents(std::fabs(s.percent)));
    } else {
        EXPECT_TRUE(named(got, "perca").empty());
        EXPECT_TRUE(named(got, "percb").empty());
    }
}

std::vector<Sale> sales() {
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<Sale> out = {
        // The issue's own kind of values, inside and outside their fields.
        {1, 2.5, 1, "PANE"},
        {2, 1.5, 12, "ACQUA", 0.5, 0},
        {0.25f, 10, 3, "0 PANE"},
        {-2, 3, 2, "RESO", 0, 10},
        {9999999, 1, 1, "MOLTI"},
        {0.0001f, 1, 1, "POCO"},
        {1, 1234.5678, 1, "CARO", -1, -5},
        {3, 0, 1, "", 0, 100},
        {1, 1, 1, "OLTRE", 0, -100},
        {1, -1, 1, "NEGATIVO"},
        {1e7f, 1, 1, "TROPPI"},
        {1e-5f, 1, 1, "TROPPO POCO"},
        {inf, 1, 1, "INFINITO"},
        {-inf, 1, 1, "INFINITO"},
        {std::nanf(""), 1, 1, "NAN"},
        {1, 1, 0, "REPARTO 0"},
        {1, 1, -1, "REPARTO -1"},
        {1, 1, 1, "SCONTO OLTRE", 0, 100.5f},
        {1, 1, 1, "MAGG OLTRE", 0, -150},
        {1, 1, 1, "SCONTO INFINITO", 0, inf},
    };
    // Generated ones: texts of every character that means something in a line, numbers of
    // every size.
    std::mt19937 gen(20240305);
    const std::string alphabet = "AZaz09 ',=%&;.()-\t";
    auto pick = [&](int n) { return static_cast<int>(gen() % static_cast<unsigned>(n)); };
    const float quantities[] = {1, 2, 0.5f, 1.5f, 3.125f, 1000000, 9999999, 12345678, 0.001f, 0.00001f, -1, -3};
    const double prices[] = {0.01, 2.5, 0.005, 99999.99, 1234567.891};
    const float percents[] = {0, 0, 5, 12.5f, 100, 100.01f, -20, -100, -101};
    const double values[] = {0, 0, 1, 0.004, -2};
    const std::int16_t departments[] = {1, 2, 12, 0, -3};
    for (int i = 0; i < 60; ++i) {
        std::string text;
        const int length = pick(40);
        for (int k = 0; k < length; ++k)
            text += alphabet[static_cast<std::size_t>(pick(static_cast<int>(alphabet.size())))];
        if (pick(5) == 0) text += '\x01';
        out.push_back({quantities[pick(12)], prices[pick(5)], departments[pick(5)], text, values[pick(5)],
                       percents[pick(9)]});
    }
    return out;
}

// Each sale on each transport: read back exactly, or 310 with the receipt as it is without
// the row. The ordinary values must go through; the ones no field holds must not.
void checkSales(Bench& b, bool ampersandAsE) {
    b.driver().GetSerialNo();
    Kind kind{"sale", false, nullptr};
    std::int32_t ignored = 0;
    Sale current{};
    kind.run = [&current](Bench& bench, const std::string&, bool skip) {
        return receipt(bench, [&] {
            return skip ? 0
                        : bench.driver().InviaRiga(current.qty, money(current.price), current.department,
                                                   current.description, money(current.valueDiscount), current.percent);
        });
    };
    const std::string without = sentBy(b, kind, "", true, ignored);
    int sent = 0, refused = 0;
    for (const Sale& s : sales()) {
        SCOPED_TRACE(show(s));
        current = s;
        std::int32_t result = -1;
        const std::string got = sentBy(b, kind, "", false, result);
        if (result == codice::ValoriNonValidi) {
            ++refused;
            EXPECT_EQ(got, without);
            continue;
        }
        ++sent;
        ASSERT_EQ(result, 0);
        checkSaleRead(commandsOf(got), s, ampersandAsE);
    }
    EXPECT_GT(sent, 20);
    EXPECT_GT(refused, 20);

    // Named ones, both ways.
    const float inf = std::numeric_limits<float>::infinity();
    const Sale through[] = {{1, 2.5, 1, "PANE"}, {9999999, 1, 12, "X"}, {0.0001f, 1, 1, "X"}, {-2, 3, 2, "X", 0, 10},
                            {1, 1, 1, "X", 0, 100}, {1, 1, 1, "X", 0, -100}};
    const Sale refusedSales[] = {{1e7f, 1, 1, "X"},   {1e-5f, 1, 1, "X"},        {inf, 1, 1, "X"},
                                 {std::nanf(""), 1, 1, "X"}, {1, 1, 0, "X"},      {1, 1, -1, "X"},
                                 {1, 1, 1, "X", 0, 100.5f},  {1, 1, 1, "X", 0, -150}};
    for (const Sale& s : through) {
        current = s;
        std::int32_t result = -1;
        sentBy(b, kind, "", false, result);
        EXPECT_EQ(result, 0) << show(s);
    }
    for (const Sale& s : refusedSales) {
        current = s;
        std::int32_t result = -1;
        EXPECT_EQ(sentBy(b, kind, "", false, result), without) << show(s);
        EXPECT_EQ(result, codice::ValoriNonValidi) << show(s);
    }
}

TEST(DitronRoundTrip, SaleRowsCommandFile) {
    CommandFile b;
    checkSales(b, false);
}

TEST(DitronRoundTrip, SaleRowsHttp) {
    Http b;
    checkSales(b, true);
}

TEST(DitronRoundTrip, SaleRowsStream) {
    Stream b;
    checkSales(b, false);
}

// A subtotal's percentage beyond 100 answers 310 and adds nothing; within it, the subtotal
// reads back with its own percentage.
TEST(DitronRoundTrip, SubtotalPercentages) {
    CommandFile b;
    std::int32_t n = 0;
    for (float percent : {10.0f, 100.0f, -100.0f, 100.5f, -150.0f}) {
        SCOPED_TRACE(percent);
        b.drv.InviaAperturaScontrino(n);
        const std::int32_t r = b.drv.InviaSubtotale(money(0), percent);
        if (std::fabs(percent) > 100) {
            EXPECT_EQ(r, codice::ValoriNonValidi);
            EXPECT_EQ(b.drv.record().Comandi, "");
            continue;
        }
        EXPECT_EQ(r, 0);
        const std::vector<lang::Comando> got = commandsOf(b.drv.record().Comandi);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].nome, percent > 0 ? "perca" : "percb");
        EXPECT_EQ(lang::centesimi(got[0].campo("aliq").value_or("x")), cents(std::fabs(percent)));
        EXPECT_TRUE(got[0].ha("subt"));
    }
}

struct Reference {
    std::int32_t closure;
    std::int32_t number;
};

bool fits(const Reference& r) { return r.closure >= 0 && r.closure <= 9999 && r.number >= 0 && r.number <= 9999; }

const std::vector<Reference>& references() {
    static const std::vector<Reference> refs = {{12, 34},    {0, 0},      {9999, 9999}, {1, 1},    {10012, 34},
                                                {12, -1},    {-34, 12},   {12, -34},    {12, 10000}, {32767, 1},
                                                {-32768, 5}, {5, -32768}, {10000, 0}};
    return refs;
}

// The eight digits after "alfa=" that name the document: closure, then number.
void checkReference(const std::vector<lang::Comando>& got, const Reference& r) {
    std::vector<std::string> eight;
    for (const lang::Comando& c : named(got, "inp")) {
        const std::optional<std::string> alfa = c.campo("alfa");
        if (alfa && alfa->size() == 8 && alfa->find_first_not_of("0123456789") == std::string::npos) eight.push_back(*alfa);
        // No other value of an identification line is a number out of shape.
        if (alfa && alfa->find('-') != std::string::npos) ADD_FAILURE() << "alfa=" << *alfa;
    }
    ASSERT_EQ(eight.size(), 1u);
    EXPECT_EQ(lang::intero(eight[0].substr(0, 4)), std::optional<long long>(r.closure));
    EXPECT_EQ(lang::intero(eight[0].substr(4)), std::optional<long long>(r.number));
}

// A return of an earlier document: the closure and the document number read back from their
// eight digits, or 310 and nothing sent.
void checkReturns(Bench& b) {
    b.driver().GetSerialNo();
    Reference current{};
    Kind kind{"return", false, nullptr};
    kind.run = [&current](Bench& bench, const std::string&, bool) {
        DitronCommandDriver& d = bench.driver();
        const std::int32_t r = d.InviaAperturaPraticaReso(DateTime{2024, 3, 5}, static_cast<std::int16_t>(current.number),
                                                          static_cast<std::int16_t>(current.closure), "");
        if (r == 0) {
            d.InviaRiga(1, money(1), 1, "X", money(0), 0);
            Currency amount = money(1);
            std::int16_t num = 0;
            d.InviaTotale(amount, "C", num);
            d.InviaChiusuraScontrino(0);
        }
        bench.t.ctx.fResoInCorso = false;
        return r;
    };
    for (const Reference& r : references()) {
        SCOPED_TRACE(std::to_string(r.closure) + "/" + std::to_string(r.number));
        current = r;
        std::int32_t result = -1;
        const std::string got = sentBy(b, kind, "", false, result);
        if (!fits(r)) {
            EXPECT_EQ(result, codice::ValoriNonValidi);
            EXPECT_EQ(got, "");
            continue;
        }
        EXPECT_EQ(result, 0);
        checkReference(commandsOf(got), r);
    }
}

TEST(DitronRoundTrip, ReturnReferencesCommandFile) {
    CommandFile b;
    checkReturns(b);
}

TEST(DitronRoundTrip, ReturnReferencesStream) {
    Stream b;
    checkReturns(b);
}

// A void on the stream names the document in the same eight digits; out of range, nothing
// goes out. On the command file nothing at all is asked of the service (not even the exports
// the void reads first).
TEST(DitronRoundTrip, VoidReferences) {
    Stream s;
    CommandFile f;
    s.driver().GetSerialNo();
    f.driver().GetSerialNo();
    for (const Reference& r : references()) {
        SCOPED_TRACE(std::to_string(r.closure) + "/" + std::to_string(r.number));
        const std::string before = s.sentSoFar();
        const std::int32_t result = s.drv->AnnullaDocumento(DateTime{2024, 3, 5}, static_cast<std::int16_t>(r.number),
                                                           static_cast<std::int16_t>(r.closure), money(0), "");
        const std::string got = s.sentSoFar().substr(before.size());
        if (fits(r)) {
            EXPECT_EQ(result, 0);
            checkReference(commandsOf(got), r);
        } else {
            EXPECT_EQ(result, codice::ValoriNonValidi);
            EXPECT_EQ(got, "");
            const std::size_t taken = f.service.taken().size();
            EXPECT_EQ(f.drv.AnnullaDocumento(DateTime{2024, 3, 5}, static_cast<std::int16_t>(r.number),
                                             static_cast<std::int16_t>(r.closure), money(0), ""),
                      codice::ValoriNonValidi);
            EXPECT_EQ(f.service.taken().size(), taken);
        }
    }
    // A date whose day the two digits cannot hold is refused the same way, on both links.
    const std::string before = s.sentSoFar();
    EXPECT_EQ(s.drv->AnnullaDocumento(DateTime{2024, 3, 100}, 34, 12, money(0), ""), codice::ValoriNonValidi);
    EXPECT_EQ(s.sentSoFar(), before);
    const std::size_t taken = f.service.taken().size();
    EXPECT_EQ(f.drv.AnnullaDocumento(DateTime{2024, 3, 100}, 34, 12, money(0), ""), codice::ValoriNonValidi);
    EXPECT_EQ(f.drv.InviaAperturaPraticaReso(DateTime{2024, 100, 5}, 34, 12, ""), codice::ValoriNonValidi);
    EXPECT_EQ(f.service.taken().size(), taken);
}

}  // namespace
}  // namespace q2
