// Client texts against the Ditron command language on its three transports (command file,
// HTTP, TCP stream): every kind of text an operation carries, with each byte that could end
// a line or a quoted value. What reaches the register is the batch the operation means, line
// for line, with the text inside its own quoted value, or the batch without that line and 310.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ini.h"
#include "drivers/ditron_command/DITRON_REST.h"
#include "drivers/ditron_command/DITRON_Streaming.h"
#include "drivers/ditron_command/DITRON_WinECR.h"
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

}  // namespace
}  // namespace q2
