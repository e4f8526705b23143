// The XON_XOFF_RT driver (model 33) through the facade against the Sarema register
// simulator: receipts with lottery and customer codes, the payment map and tickets, voids
// and returns of earlier documents, the journal, barcodes, and the values it refuses.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/keyboard/XON_XOFF_RT.h"
#include "drivers/keyboard/key_grammar.h"
#include "drivers/keyboard/sarema_bench.h"
#include "drivers/keyboard/sweda_protocol.h"
#include "support/control_bytes.h"

namespace q2::keyboard {
namespace {

using test::SaremaBench;
using Lines = std::vector<std::string>;

Currency eur(double v) { return Currency::fromDouble(v); }
const DateTime kFeb1{2024, 2, 1};

// Model 33 with no pause after each command, in RT mode unless told otherwise.
struct XonBench : SaremaBench {
    explicit XonBench(const std::string& section = "", bool rt = true)
        : SaremaBench(33, "INTERPKT_DELAY=0\r\nDELAY_CHIUSURE=0\r\n" + section) {
        t.ctx.fModoRT = rt;
    }
    std::int32_t open(std::string lotteria = "") {
        std::int32_t numero = 0;
        return reg.InviaAperturaScontrino(numero, lotteria);
    }
    std::int32_t pay(double importo, const char* tipo, std::int16_t numero = 0) {
        Currency i = eur(importo);
        return reg.InviaTotale(i, tipo, numero);
    }
};

TEST(XON_XOFF_RT, OpeningWithTheLotteryCode) {
    struct Case {
        const char* section;
        const char* lottery;
        std::int32_t result;
        Lines sent;
    };
    const Case cases[] = {
        {"", "", 0, {"K"}},
        {"", "ABCD1234", 0, {"K", "\"ABCD1234\"@38F"}},
        {"DIALETTO=1\r\n", "ABCD1234", 0, {"K", "\"ABCD1234\"@37F"}},
        // No other lottery command: said, not passed over.
        {"DIALETTO=2\r\n", "ABCD1234", 300, {"K"}},
        // A code that would break the line: nothing typed at all.
        {"", "ABC\"1234", 310, {}},
        {"", "ABC\r\n1234", 310, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + c.lottery);
        XonBench b(c.section);
        EXPECT_EQ(b.open(c.lottery), c.result);
        EXPECT_EQ(b.sent(), c.sent);
    }
}

TEST(XON_XOFF_RT, AnUnknownDialectIsLogged) {
    XonBench b("DIALETTO=2\r\n");
    EXPECT_EQ(b.open("ABCD1234"), 300);
    EXPECT_NE(b.t.logText().find("DIALETTO 2 non previsto"), std::string::npos);
    // The receipt has a lottery code all the same: no customer code goes with it.
    EXPECT_EQ(b.reg.InviaCodiceFiscale("RSSMRA80A01H501U"), 300);
    EXPECT_EQ(b.pay(1, "C"), 0);
    EXPECT_EQ(b.sent(), (Lines{"K", "100H1T"}));
}

TEST(XON_XOFF_RT, TheCustomerCode) {
    struct Case {
        const char* name;
        const char* section;
        const char* lottery;
        std::int32_t codeResult;
        Lines sent;
    };
    const Case cases[] = {
        {"as an RT command, once", "", "", 0, {"K", "\"rssmra80a01h501u\"@39F", "100H1T", "100H2T"}},
        {"as the printed block",
         "USE_39F=0\r\n",
         "",
         0,
         {"K", "\"                    \"@", "\"####################\"@", "\"# CODICE FISCALE : #\"@",
          "\"# RSSMRA80A01H501U #\"@", "\"####################\"@", "100H1T", "100H2T"}},
        {"refused beside a lottery code", "", "ABCD1234", 300, {"K", "\"ABCD1234\"@38F", "100H1T", "100H2T"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XonBench b(c.section);
        EXPECT_EQ(b.open(c.lottery), 0);
        EXPECT_EQ(b.reg.InviaCodiceFiscale("rssmra80a01h501u"), c.codeResult);
        EXPECT_EQ(b.pay(1, "C"), 0);
        EXPECT_EQ(b.pay(1, "A"), 0);
        EXPECT_EQ(b.sent(), c.sent);
    }
}

TEST(XON_XOFF_RT, TicketsAddUpToTheAmount) {
    XonBench b;
    Currency importo = eur(10);
    std::int16_t numero = 3;
    EXPECT_EQ(b.reg.InviaTotale(importo, "TR", numero), 0);
    EXPECT_EQ(b.sent(), (Lines{"2*333H5T", "334H5T"}));
    EXPECT_EQ(importo, eur(3.3333));

    // Tickets worth less than a cent each are not typed at all.
    EXPECT_EQ(b.pay(0.02, "TR", 3), 310);
    EXPECT_EQ(b.sent(), (Lines{"2*333H5T", "334H5T"}));

    XonBench single("MULTI_TICKET=0\r\n");
    EXPECT_EQ(single.reg.InviaCodiceFiscale("RSSMRA80A01H501U"), 0);
    EXPECT_EQ(single.pay(10, "TR", 3), 80);
    EXPECT_EQ(single.sent(), Lines{"\"RSSMRA80A01H501U\"@39F"});
}

TEST(XON_XOFF_RT, SaleLines) {
    XonBench b("HIDEQTY1=1\r\nMAXTEXTLEN=8\r\n");
    // The facade's width (MAXTEXTLEN of [33], 50 when missing) is the one in force.
    EXPECT_EQ(b.t.ctx.MaxTextLen, 8);
    EXPECT_EQ(b.reg.InviaRiga(1, eur(3), 2, "", eur(0), 0), 0);
    EXPECT_EQ(b.reg.InviaRiga(2, eur(1), 1, "acqua minerale", eur(0.2), 5), 0);
    EXPECT_EQ(b.reg.InviaRiga(-1, eur(1), 1, "reso", eur(0), 0), 80);
    b.t.ctx.fModoRT = false;
    EXPECT_EQ(b.reg.InviaRiga(-1, eur(1), 1, "reso", eur(0), 0), 0);
    EXPECT_EQ(b.sent(), (Lines{"\"\"300H2R", "\"ACQUA MI\"2*100H1R20H3M5*1M", "9M\"RESO\"1*100H1R"}));
}

TEST(XON_XOFF_RT, OtherReceiptMembers) {
    XonBench b("CLEAN_CHARS_LEVEL=2\r\nMATRICOLART=99MEX012345\r\n");
    b.t.ctx.cfg.CfgWrStatoRT = 2;
    EXPECT_EQ(b.reg.InviaSubtotale(eur(1), 0), 0);
    EXPECT_EQ(b.reg.InviaTesto("Grazie"), 0);
    EXPECT_EQ(b.reg.InviaAperturaScontrinoNF(0), 0);
    EXPECT_EQ(b.reg.InviaChiusuraScontrinoNF(0), 0);
    EXPECT_EQ(b.reg.InviaAperturaCassetto(), 0);
    EXPECT_EQ(b.reg.ClearDisplay(), 0);
    EXPECT_EQ(b.reg.Display("Totale", "", 0), 0);
    EXPECT_EQ(b.reg.Display("", "Resto", 0), 0);
    EXPECT_EQ(b.reg.InviaCourtesy({" Buona giornata & grazie di tutto ", "A presto"}), 0);
    EXPECT_EQ(b.reg.InviaChiusuraFiscale(), 0);
    EXPECT_EQ(b.reg.InviaGiornaleIVA(), 0);
    EXPECT_EQ(b.reg.InviaRapportoTotali(), 0);
    EXPECT_EQ(b.reg.InviaChiusuraScontrino(0), 0);
    EXPECT_EQ(b.sent(), (Lines{"=100H4M", "\"GRAZIE\"@", "j", "J", "a", "K", "\"Totale\"1%", "\"Resto\"2%",
                               "\"Buona giornata   gra\"@40F", "\"A presto\"@40F", "z1Fc", "x2Fc", "x3Fc"}));
    EXPECT_EQ(b.t.tmp.read("exchange/LASTSCO1.txt"), "00000000\r\n99MEX012345\r\n");
    EXPECT_EQ(b.reg.GetSerialNo(), "");
    EXPECT_EQ(b.reg.InviaIntestazione({"x"}), 0);
    EXPECT_EQ(b.reg.ImpostaReparti({"x"}), 300);
    EXPECT_EQ(b.reg.RistampaScontrino(kFeb1, 1), 300);
}

TEST(XON_XOFF_RT, TheVatReportIsAZReportAsSection3Says) {
    SaremaBench b(33, "INTERPKT_DELAY=0\r\nDELAY_CHIUSURE=0\r\nREPORT_IVA_Z=0\r\n", false,
                  "[3]\r\nREPORT_IVA_Z=1\r\n");
    EXPECT_EQ(b.reg.InviaGiornaleIVA(), 0);
    EXPECT_EQ(b.sent(), Lines{"z2Fc"});
}

TEST(XON_XOFF_RT, TextsThatWouldBreakTheLineAreRefusedAndNothingIsTyped) {
    XonBench b("CLEAN_CHARS_LEVEL=0\r\n");
    EXPECT_EQ(b.reg.Display("Tot\"ale", "", 0), 310);
    EXPECT_EQ(b.reg.Display("Totale", "a\rb", 0), 310);
    EXPECT_EQ(b.reg.InviaCourtesy({"ok", "una \"citazione\""}), 310);
    EXPECT_EQ(b.reg.InviaCodiceFiscale("RSS\x11"), 310);
    EXPECT_EQ(b.reg.InviaBarcodeEx("EAN13", 0, false, "123\"456"), 310);
    EXPECT_EQ(b.reg.AnnullaDocumento(kFeb1, 1, 1, eur(0), "M\x13", ""), 310);
    EXPECT_EQ(b.reg.AnnullaDocumento(kFeb1, 1, 1, eur(0), "M", "LOT\"1234"), 310);
    EXPECT_EQ(b.reg.InviaAperturaPraticaResoSpeciale(kFeb1, "AB\"C", ""), 310);
    EXPECT_EQ(b.reg.AnnullaDocumentoSpeciale(kFeb1, "AB\nC", ""), 310);
    EXPECT_EQ(b.sent(), Lines{});
}

TEST(XON_XOFF_RT, VoidsAndReturnsOfEarlierDocuments) {
    XonBench b;
    EXPECT_EQ(b.reg.AnnullaDocumento(kFeb1, 120, 7, eur(5), "99MEX012345", "LOTTERIA"), 0);
    EXPECT_EQ(b.reg.AnnullaDocumento(kFeb1, 120, 7, eur(5), "", "LOTTERIA"), 0);
    EXPECT_EQ(b.reg.AnnullaDocumento(kFeb1, 34, 12, eur(5), "ABC123", ""), 0);
    EXPECT_EQ(b.reg.AnnullaDocumentoSpeciale(kFeb1, "ABC", "LOTTERIA"), 0);
    EXPECT_EQ(b.reg.InviaAperturaPraticaResoSpeciale(kFeb1, "ABC", ""), 0);
    EXPECT_EQ(b.reg.AnnullaDocumento(kFeb1, -1, 7, eur(5), "", ""), 310);
    EXPECT_EQ(b.sent(), (Lines{"\"0007-0120-01-02-24-99MEX012345\\LOTTERIA\"105M",
                               "\"0007-0120-01-02-24-LOTTERIA\"105M",
                               "\"0012-0034-01-02-24-ABC123\"105M", "\"01-02-24/ABC\"107M", "\"01-02-24/ABC\"106M"}));
}

// Round trip: the reference of a void or a return, read back by its separators, holds the
// document's closure, number and date and then exactly the codes given (serial number, then
// lottery code); a code that carries a separator of the reference, or a number beyond its
// four digits, types nothing and answers 310.
TEST(XON_XOFF_RT, AReferenceReadsBackAsItsOwnFields) {
    const char* serials[] = {"", "99MEX012345", "99-MEX", "99\\MEX", "-", "99MEX\\LOT-1"};
    const char* lotteries[] = {"", "LOTTERIA", "LOT-1", "LOT\\1"};
    struct Numbers {
        std::int16_t document, closure;
    };
    const Numbers numbers[] = {{120, 7}, {9999, 9999}, {10000, 1}, {1, 10012}, {-1, 12}, {34, -1}};
    for (const char* serial : serials) {
        for (const char* lottery : lotteries) {
            for (const Numbers& n : numbers) {
                SCOPED_TRACE(std::string(serial) + " / " + lottery + " " + std::to_string(n.document) + " " +
                             std::to_string(n.closure));
                const std::string codes = std::string(serial) + lottery;
                const bool fits = codes.find_first_of("-\\") == std::string::npos && n.document >= 0 &&
                                  n.document <= 9999 && n.closure >= 0 && n.closure <= 9999;
                for (const bool reso : {false, true}) {
                    XonBench b;
                    if (reso && fits) b.t.ui.expect("Reso consentito?", IDYES, "xon_xoff_rt.reso-consentito");
                    const std::int32_t r =
                        reso ? b.reg.InviaAperturaPraticaReso(kFeb1, n.document, n.closure, serial, lottery)
                             : b.reg.AnnullaDocumento(kFeb1, n.document, n.closure, eur(1), serial, lottery);
                    const Lines sent = b.sent();
                    if (!fits) {
                        EXPECT_EQ(r, codice::ValoriNonValidi);
                        EXPECT_EQ(sent, Lines{});
                        continue;
                    }
                    EXPECT_EQ(r, 0);
                    ASSERT_EQ(sent.size(), 1u);
                    const auto ref = test::grammar::readSaremaReference(sent[0]);
                    ASSERT_TRUE(ref) << sent[0];
                    EXPECT_EQ(std::stoi(ref->closure), n.closure);
                    EXPECT_EQ(std::stoi(ref->document), n.document);
                    EXPECT_EQ(ref->date, "01-02-24");
                    Lines expected;
                    for (const char* code : {serial, lottery})
                        if (*code) expected.push_back(code);
                    EXPECT_EQ(ref->codes, expected);
                    EXPECT_EQ(ref->key, reso ? "104M" : "105M");
                }
            }
        }
    }
}

TEST(XON_XOFF_RT, TheOperatorAllowsAReturnBeforeItIsTyped) {
    for (int answer : {IDYES, IDNO}) {
        XonBench b;
        b.t.ui.expect("Reso consentito?", answer, "xon_xoff_rt.reso-consentito");
        EXPECT_EQ(b.reg.InviaAperturaPraticaReso(kFeb1, 120, 7, "99MEX012345", ""), answer == IDYES ? 0 : 80);
        EXPECT_EQ(b.sent(), answer == IDYES ? Lines{"\"0007-0120-01-02-24-99MEX012345\"104M"} : Lines{});
    }
}

TEST(XON_XOFF_RT, OutsideRtMode) {
    XonBench b("", false);
    EXPECT_EQ(b.reg.AnnullaDocumento(kFeb1, 1, 1, eur(0), "M", ""), 300);
    EXPECT_EQ(b.reg.InviaAperturaPraticaReso(kFeb1, 1, 1, "M", "LOTTERIA"), 300);
    EXPECT_EQ(b.reg.InviaRigaOmaggio(), 80);
    EXPECT_EQ(b.sent(), Lines{});
    b.t.ctx.fModoRT = true;
    EXPECT_EQ(b.reg.InviaRigaOmaggio(), 0);
    EXPECT_EQ(b.reg.ScontoPagare(eur(2.5)), 0);
    EXPECT_EQ(b.reg.StornoAcconto(eur(10)), 0);
    EXPECT_EQ(b.sent(), (Lines{"17M", "250H53T", "1000H16M"}));
}

TEST(XON_XOFF_RT, IsRtReadsInRtMode) {
    struct Case {
        const char* section;
        bool rt;
    };
    const Case cases[] = {{"", false}, {"IN_RT_MODE=1\r\n", true}, {"IN_RT_MODE=2\r\n", false}};
    for (const Case& c : cases) {
        XonBench b(c.section, !c.rt);
        EXPECT_EQ(b.driver().IsRT(), c.rt) << c.section;
        EXPECT_EQ(b.t.ctx.fModoRT, c.rt) << c.section;
    }
}

TEST(XON_XOFF_RT, JournalAndBarcodes) {
    XonBench b;
    EXPECT_EQ(b.reg.StampaDGFE(5, kFeb1, kFeb1, 1, 120), 0);
    EXPECT_EQ(b.reg.StampaDGFE(6, kFeb1, DateTime{2024, 3, 5}, 0, 0), 0);
    EXPECT_EQ(b.reg.StampaDGFE(4, kFeb1, kFeb1, 1, 2), 80);
    EXPECT_EQ(b.reg.StampaDGFE(5, kFeb1, kFeb1, 1, 12345), 310);
    EXPECT_EQ(b.reg.InviaBarcodeEx("EAN13", 80, true, "8001234567890"), 0);
    EXPECT_EQ(b.reg.InviaBarcodeEx("QR", 0, false, "https://x.it/?a=1"), 0);
    EXPECT_EQ(b.reg.InviaBarcodeEx("PDF417", 0, false, "123"), 300);
    EXPECT_EQ(b.sent(),
              (Lines{"\"00010120\"3w", "\"010224050324\"2w", "\"8001234567890\"1Z", "\"https://x.it/?a=1\"6Z"}));

    XonBench sarema("BARCODE_TYPE=SAREMA\r\n");
    EXPECT_EQ(sarema.reg.InviaBarcodeEx("EAN13", 0, false, "8001234567890"), 0);
    EXPECT_EQ(sarema.reg.InviaBarcodeEx("CODE128", 0, false, "AB12"), 0);
    EXPECT_EQ(sarema.reg.InviaBarcodeEx("EAN8", 0, false, "12345670"), 300);
    EXPECT_EQ(sarema.sent(), (Lines{"\"8001234567890\"2B", "\"AB12\"3B"}));
}

// A text from outside carries every delimiter of the key language (the quote that closes a
// typed text, the line end, the flow-control bytes): the lines that reach the register are
// exactly those of the same text with the byte blanked, or none at all with 310 where the
// text kind cannot lose a byte. Models 3 and 19 take the kinds they have.
TEST(SaremaTextGuard, NoDelimiterOfAClientTextReachesTheRegister) {
    struct Kind {
        const char* name;
        std::int32_t (*operation)(Quilmera&, const std::string&);
        bool refused;     // else the byte is blanked
        bool everyModel;  // models 3 and 19 have it too
    };
    const Kind kinds[] = {
        {"description", [](Quilmera& r, const std::string& t) { return r.InviaRiga(1, eur(2.5), 3, t, Currency{}, 0); },
         false, true},
        {"free text", [](Quilmera& r, const std::string& t) { return r.InviaTesto(t); }, false, true},
        {"tax code",
         [](Quilmera& r, const std::string& t) {
             const std::int32_t held = r.InviaCodiceFiscale(t);
             if (held != 0) return held;
             Currency importo = eur(1);
             std::int16_t numero = 0;
             return r.InviaTotale(importo, "C", numero);
         },
         true, true},
        {"lottery code",
         [](Quilmera& r, const std::string& t) {
             std::int32_t numero = 0;
             std::string code = t;
             return r.InviaAperturaScontrino(numero, code);
         },
         true, false},
        {"display", [](Quilmera& r, const std::string& t) { return r.Display(t, "RESTO", 0); }, true, false},
        {"courtesy line", [](Quilmera& r, const std::string& t) { return r.InviaCourtesy({"GRAZIE", t}); }, true, false},
        {"barcode", [](Quilmera& r, const std::string& t) { return r.InviaBarcodeEx("CODE128", 0, false, t); }, true,
         false},
        {"document serial number",
         [](Quilmera& r, const std::string& t) { return r.AnnullaDocumento(kFeb1, 12, 3, eur(5), t, "LOTTERIA"); }, true,
         false},
        {"document lottery code",
         [](Quilmera& r, const std::string& t) { return r.AnnullaDocumento(kFeb1, 12, 3, eur(5), "99MEX", t); }, true,
         false},
        {"free reference", [](Quilmera& r, const std::string& t) { return r.AnnullaDocumentoSpeciale(kFeb1, t, ""); },
         true, false},
    };
    const std::string delimiters[] = {"\"", "\r", "\n", "\r\n", "\x0B", "\x11", "\x13", std::string(1, '\0'),
                                      "\x7F", "\"\r\n1T\r\n\""};
    for (const int model : {33, 3, 19}) {
        for (const Kind& k : kinds) {
            if (model != 33 && !k.everyModel) continue;
            for (const std::string& d : delimiters) {
                SCOPED_TRACE(std::to_string(model) + " " + k.name + " byte " +
                             std::to_string(static_cast<unsigned char>(d[0])) + " of " + std::to_string(d.size()));
                const std::string section = "INTERPKT_DELAY=0\r\nDELAY_CHIUSURE=0\r\nCLEAN_CHARS_LEVEL=0\r\n";
                SaremaBench b(model, section);
                b.t.ctx.fModoRT = true;
                const std::int32_t r = k.operation(b.reg, "PA" + d + "NE");
                const Lines sent = b.sent();
                EXPECT_EQ(b.sim.partial(), "");
                for (const std::string& line : sent) {
                    EXPECT_EQ(std::count(line.begin(), line.end(), '"') % 2, 0) << line;
                    for (char c : line) EXPECT_FALSE(test::isControlByte(c)) << line;
                }
                if (k.refused) {
                    EXPECT_EQ(r, codice::ValoriNonValidi);
                    EXPECT_EQ(sent, Lines{});
                    continue;
                }
                std::string blanked = d;
                for (char& c : blanked)
                    if (!std::isalnum(static_cast<unsigned char>(c))) c = ' ';
                SaremaBench clean(model, section);
                clean.t.ctx.fModoRT = true;
                EXPECT_EQ(r, k.operation(clean.reg, "PA" + blanked + "NE"));
                EXPECT_EQ(sent, clean.sent());
            }
        }
    }
}

}  // namespace
}  // namespace q2::keyboard
