// The Micrelec drivers (models 26, 45, 47, 49, 50) through the facade against their
// registers: the exact command texts of every operation, results and state files.
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/micrelec/barcode_reading.h"
#include "drivers/micrelec/protocol.h"
#include "micrelec_bench.h"
#include "platform/cp1252.h"
#include "support/control_bytes.h"

namespace q2 {
namespace {

using test::eur;
using test::MicrelecAnswer;
using test::MicrelecBench;
using K = MicrelecAnswer::Kind;
using Commands = std::vector<std::string>;

const DateTime kData{2024, 5, 5, 0, 0, 0};
const char* const kRegistratore = "12MMX345678";  // "a/" fields 12345678 and MX, Edipos form

// The section of a model with the check field switched off for 47, whose simulator sends none.
std::string section(int model, const std::string& more = "") {
    return (model == 47 ? std::string("DISABLE_RX_CKSUM=1\r\n") : std::string()) + more;
}

struct Outcome {
    std::int32_t result;
    Commands sent;
};

Outcome run(MicrelecBench& b, const std::function<std::int32_t()>& call) {
    b.clear();
    const std::int32_t r = call();
    b.t.pump.doEvents();
    return {r, b.sent()};
}

// A bench whose department table is loaded (every department at VAT index 1: 22 %).
struct Loaded : MicrelecBench {
    explicit Loaded(int model, const std::string& more = "", bool rt = true) : MicrelecBench(model, section(model, more), rt) {
        EXPECT_EQ(reg.VerificaRegistratoreConnesso(), 0);
    }
};

std::int32_t pay(MicrelecBench& b, double amount, const std::string& type, std::int16_t number = 0) {
    Currency a = eur(amount);
    return b.reg.InviaTotale(a, type, number);
}
std::int32_t open(MicrelecBench& b, std::string lotteria = "") {
    std::int32_t n = 0;
    return b.reg.InviaAperturaScontrino(n, lotteria);
}

const int kModels[] = {26, 45, 47, 49, 50};

// ---------------------------------------------------------------------------------------
// Connection check and department table

TEST(MicrelecDriver, TheConnectionCheckLoadsTheDepartmentsOnce) {
    for (int model : kModels) {
        SCOPED_TRACE(model);
        MicrelecBench b(model, section(model));
        if (model == 50) b.sim->aliquote = {"22.00", "10.00", "4.00", "5.00", "5.50", "0", "0", "0", "0", "0", "0", "0"};
        if (model == 49) b.sim->aliquote = {"22.00", "10.00", "4.00", "5.00", "5.50", "0", "0", "0", "0", "0"};
        if (model != 50 && model != 49) b.sim->aliquote = {"22.00", "10.00", "4.00", "5.00", "5.50"};
        const int past = model == 50 ? 13 : (model == 49 ? 11 : 6);  // the index that stands for rate 0
        b.sim->reparti = {{1, "1"}, {2, "5"}, {3, std::to_string(past)}, {4, "0"}, {5, "x"}, {6, "99"}};
        for (int n : {10, 9, 8, 7}) b.sim->reparti[n] = "2";
        for (int n : {6, 5, 4})
            b.t.ui.expect("Dipartimento  " + std::to_string(n) + " non inizializzato nel campo IVA");
        const Outcome o = run(b, [&] { return b.reg.VerificaRegistratoreConnesso(); });
        EXPECT_EQ(o.result, 0);
        const std::string q = model == 50 || model == 49 ? ":/" : "d/";
        Commands expected = {"?/", "e/"};
        for (int n = 10; n >= 1; --n) expected.push_back(q + std::to_string(n) + "/");
        EXPECT_EQ(o.sent, expected);
        const auto& tab = b.driver().TabReparti();
        EXPECT_EQ(tab[1].Aliquota, eur(22));
        EXPECT_EQ(tab[2].Aliquota, eur(5.5));
        EXPECT_EQ(tab[3].Aliquota, eur(0));
        EXPECT_EQ(tab[3].CodiceIva, std::to_string(past));
        // A rate index past the table leaves the department without a rate, not every check failing.
        EXPECT_EQ(tab[6].CodiceIva, "0");
        EXPECT_EQ(tab[10].Aliquota, eur(10));
        EXPECT_EQ(run(b, [&] { return b.reg.VerificaRegistratoreConnesso(); }).sent, (Commands{"?/"}));
    }
}

TEST(MicrelecDriver, AVatRateThatIsNoNumberLeavesItsDepartmentsUninitialised) {
    MicrelecBench b(26);
    b.sim->aliquote = {"22.00", "abc", "4.00", "5.00", "0.00"};
    b.sim->reparti = {{2, "2"}};
    b.t.ui.expect("Dipartimento  2 non inizializzato nel campo IVA");
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 0);
    EXPECT_EQ(b.driver().TabReparti()[2].CodiceIva, "0");
    EXPECT_EQ(b.driver().TabReparti()[1].CodiceIva, "1");
}

TEST(MicrelecDriver, AFailedCheckLeavesTheTableToLoadAgain) {
    MicrelecBench b(45);
    b.sim->on("d/", MicrelecAnswer::of(K::Silence), 4);
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 60);
    EXPECT_EQ(b.driver().TabReparti()[1].CodiceIva, "-1");
    b.sim->clearScripts();
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 0);
    EXPECT_EQ(b.driver().TabReparti()[1].CodiceIva, "1");
}

// ---------------------------------------------------------------------------------------
// Sale lines and subtotal

TEST(MicrelecDriver, SaleLinesAndDiscounts) {
    struct Case {
        const char* name;
        float qta;
        double prezzo;
        std::int16_t reparto;
        const char* descrizione;
        double scontoValore;
        float sconto;
        std::int32_t edipos;
        Commands ediposSent;
        std::int32_t g100;  // model 50
        Commands g100Sent;
    };
    const Case cases[] = {
        {"plain", 2, 1.5, 1, "Pane", 0, 0, 0, {"3/S/Pane//2.000/1.50/1/22/"}, 0, {"3/S/Pane//2.000/1.50/1/22/"}},
        {"percentage", 2, 1.5, 1, "Pane", 0, 10, 0, {"3/S/Pane//2.000/1.50/1/22/", "4/10.00/Sconto //0/0/0/"}, 0,
         {"3/S/Pane//2.000/1.50/1/22/", "4/10.00/Sconto //0/0/0/"}},
        {"amount", 2, 1.5, 1, "Pane", 0.5, 10, 0, {"3/S/Pane//2.000/1.50/1/22/", "4/0.50/Sconto 0,50//0/0/1/"}, 0,
         {"3/S/Pane//2.000/1.50/1/22/", "4/0.50/Sconto 0,50//0/0/1/"}},
        {"return line", -1, 1.5, 1, "Pane", 0, 0, 0, {"3/R/Pane//1.000/1.50/1/22/"}, 0, {"3/R/Pane//1.000/1.50/1/"}},
        // The slash would shift the fields; at the default cleaning level its "-" prints blank.
        {"slash in the text", 1, 1, 1, "1/2 litro", 0, 0, 0, {"3/S/1 2 litro//1.000/1.00/1/22/"}, 0,
         {"3/S/1 2 litro//1.000/1.00/1/22/"}},
        {"empty text, negative price", 0, -1.5, 11, "", 0, 0, 0, {"3/S///0.000/-1.50/11/0/"}, 0,
         {"3/S///0.000/-1.50/11/0/"}},
        {"percentage 100", 1, 1, 1, "A", 0, 100, 0, {"3/S/A//1.000/1.00/1/22/", "4/100.00/Sconto //0/0/0/"}, 0,
         {"3/S/A//1.000/1.00/1/22/", "4/100.00/Sconto //0/0/0/"}},
        {"percentage above 100", 1, 1, 1, "A", 0, 100.5f, 310, {}, 310, {}},
        {"surcharge by amount", 1, 1, 1, "A", -1, 0, 300, {"3/S/A//1.000/1.00/1/22/"}, 0,
         {"3/S/A//1.000/1.00/1/22/", "4/1.00/Magg. 1,00//1/0/1/"}},
        {"surcharge by percentage", 1, 1, 1, "A", 0, -5, 300, {"3/S/A//1.000/1.00/1/22/"}, 0,
         {"3/S/A//1.000/1.00/1/22/", "4/5.00/Magg. //1/0/0/"}},
    };
    for (int model : kModels) {
        SCOPED_TRACE(model);
        Loaded b(model);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const Outcome o = run(b, [&] {
                return b.reg.InviaRiga(c.qta, eur(c.prezzo), c.reparto, c.descrizione, eur(c.scontoValore), c.sconto);
            });
            if (model == 50) {
                EXPECT_EQ(o.result, c.g100);
                EXPECT_EQ(o.sent, c.g100Sent);
            } else {
                EXPECT_EQ(o.result, c.edipos);
                // Model 49 always sends the VAT field.
                Commands expected = c.ediposSent;
                EXPECT_EQ(o.sent, expected);
            }
        }
        // A department outside the table raises before anything is sent.
        b.clear();
        EXPECT_THROW(b.reg.InviaRiga(1, eur(1), model == 50 ? 14 : 12, "A", eur(0), 0), RunError);
        EXPECT_THROW(b.reg.InviaRiga(1, eur(1), 0, "A", eur(0), 0), RunError);
        EXPECT_TRUE(b.sent().empty());
    }
}

TEST(MicrelecDriver, ASlashInADescriptionPrintsAsADash) {
    Loaded b(26, "CLEAN_CHARS_LEVEL=0\r\n");
    EXPECT_EQ(run(b, [&] { return b.reg.InviaRiga(1, eur(1), 1, "1/2 litro", eur(0), 0); }).sent,
              (Commands{"3/S/1-2 litro//1.000/1.00/1/22/"}));
}

TEST(MicrelecDriver, TheSubtotalSendsOnlyItsDiscount) {
    for (int model : kModels) {
        SCOPED_TRACE(model);
        Loaded b(model);
        const Commands u = model == 50 ? Commands{"U/"} : Commands{};
        auto with = [&](Commands c) {
            Commands all = u;
            all.insert(all.end(), c.begin(), c.end());
            return all;
        };
        Outcome o = run(b, [&] { return b.reg.InviaSubtotale(eur(0), 5); });
        EXPECT_EQ(o.sent, with({"4/5.00/Sconto //0/1/0/"}));
        o = run(b, [&] { return b.reg.InviaSubtotale(eur(2), 0); });
        EXPECT_EQ(o.sent, with({"4/2.00/Sconto 2,00//0/1/1/"}));
        o = run(b, [&] { return b.reg.InviaSubtotale(eur(0), 0); });
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.sent, u);
        o = run(b, [&] { return b.reg.InviaSubtotale(eur(0), 150); });
        EXPECT_EQ(o.result, 310);
        EXPECT_TRUE(o.sent.empty());
        o = run(b, [&] { return b.reg.InviaSubtotale(eur(-5), 0); });
        if (model == 50) {
            EXPECT_EQ(o.sent, with({"4/5.00/Magg. 5,00//1/1/1/"}));
        } else {
            EXPECT_EQ(o.result, 300);
            EXPECT_TRUE(o.sent.empty());
        }
    }
}

// ---------------------------------------------------------------------------------------
// Payments, fiscal code, opening and closing

TEST(MicrelecDriver, PaymentsByDialect) {
    struct Case {
        double amount;
        const char* type;
        std::int16_t number;
        const char* edipos;  // 26, 45, 47
        const char* g100;    // 50
        const char* g100Lan; // 49
    };
    const Case cases[] = {
        {20, "C", 0, "5/1/20//1.000000//", "5/1/20////", "5/1/20//1.000000//"},
        {7.5, "TR", 3, "5/3/7.5//1.000000//3//", "5/3/7.5//////3", "5/3/7.5//1.000000////3/"},
        {10, "", 4, "5/4/10//1.000000//", "5/4/10//1.000000//", "5/4/10//1.000000//"},
        {0.5, "B", 0, "5/4/.5//1.000000//", "5/4/.5////", "5/4/.5//1.000000//"},
        {0, "CS", 0, "5/7/0//1.000000//", "5/7/0////", "5/7/0//1.000000//"},
    };
    for (int model : kModels) {
        SCOPED_TRACE(model);
        Loaded b(model);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.type);
            const Outcome o = run(b, [&] { return pay(b, c.amount, c.type, c.number); });
            EXPECT_EQ(o.result, 0);
            EXPECT_EQ(o.sent, (Commands{model == 50 ? c.g100 : (model == 49 ? c.g100Lan : c.edipos)}));
        }
        // A payment type without a tender is refused and nothing goes out.
        const Outcome o = run(b, [&] { return pay(b, 5, "X"); });
        EXPECT_EQ(o.result, 310);
        EXPECT_TRUE(o.sent.empty());
    }
}

TEST(MicrelecDriver, PaymentMapsGiveTheTender) {
    Loaded b(26, "ABBINATOTNOMINALI=C7\r\nABBINATOTNOMINALIXML7=TR4SP2\r\n");
    EXPECT_EQ(run(b, [&] { return pay(b, 5, "C"); }).sent, (Commands{"5/7/5//1.000000//"}));
    EXPECT_EQ(run(b, [&] { return pay(b, 7.5, "TR", 2); }).sent, (Commands{"5/4/7.5//1.000000//2//"}));
    EXPECT_EQ(run(b, [&] { return b.reg.ScontoPagare(eur(1.5)); }).sent, (Commands{"5/2/1.5//1.000000//"}));
    Loaded g(50, "ABBINATOTNOMINALI=C3\r\n");
    EXPECT_EQ(run(g, [&] { return pay(g, 10, "C"); }).sent, (Commands{"5/3/10////"}));
}

TEST(MicrelecDriver, TheFiscalCodeIsPrintedBeforeTheFirstPayment) {
    for (int model : {26, 45, 49}) {
        SCOPED_TRACE(model);
        Loaded b(model);
        EXPECT_EQ(run(b, [&] { return b.reg.InviaCodiceFiscale("RSSMRA80A01H501U"); }).sent, Commands{});
        Outcome o = run(b, [&] { return pay(b, 10, "C") + pay(b, 5, "B"); });
        EXPECT_EQ(o.sent, (Commands{"7/1/5/C.F. RSSMRA80A01H501U/", model == 49 ? "5/1/10//1.000000//"
                                                                              : "5/1/10//1.000000//",
                                    "5/4/5//1.000000//"}));
        EXPECT_EQ(run(b, [&] { return b.reg.InviaCodiceFiscale("01234567890"); }).result, 0);
        EXPECT_EQ(run(b, [&] { return pay(b, 1, "C"); }).sent,
                  (Commands{"7/1/5/P.IVA 01234567890/", "5/1/1//1.000000//"}));
        // Too short for either code, or cut by a "/": refused, nothing kept.
        for (const char* bad : {"12345678", "RSSMRA80/01H501U"}) {
            SCOPED_TRACE(bad);
            EXPECT_EQ(run(b, [&] { return b.reg.InviaCodiceFiscale(bad); }).result, 310);
            EXPECT_EQ(b.driver().CodiceFiscalePendente(), "");
        }
    }
    Loaded g(50);
    EXPECT_EQ(run(g, [&] { return g.reg.InviaCodiceFiscale("RSSMRA80A01H501U"); }).sent,
              (Commands{"I/RSSMRA80A01H501U/0"}));
    EXPECT_EQ(run(g, [&] { return g.reg.InviaCodiceFiscale("A/B"); }).result, 310);
}

// A receipt that failed half-way leaves nothing behind: the next document's gift has no
// sale to take its amount from, and a return prints no customer code of the receipt before.
// The driver holds no close back after a payment the register never confirmed: whether the
// close goes out is the executor's to decide, the same for every family.
TEST(MicrelecDriver, NothingOfAFailedReceiptReachesTheNext) {
    for (int model : {26, 45, 47}) {
        SCOPED_TRACE(model);
        Loaded b(model);
        open(b);
        EXPECT_EQ(b.reg.InviaRiga(1, eur(9), 2, "CENA", {}, 0), 0);
        EXPECT_EQ(b.reg.InviaCodiceFiscale("RSSMRA80A01H501U"), 0);
        b.sim->on("5/", MicrelecAnswer::of(K::Silence), 1);
        EXPECT_NE(pay(b, 0, "C"), 0);
        EXPECT_EQ(run(b, [&] { return b.reg.InviaChiusuraScontrino(0); }).result, 0);

        EXPECT_EQ(open(b), 0);
        const Outcome gift = run(b, [&] { return b.reg.InviaRigaOmaggio(); });
        EXPECT_EQ(gift.result, 310);
        EXPECT_EQ(gift.sent, Commands{});
        EXPECT_EQ(run(b, [&] { return pay(b, 0, "C"); }).sent, (Commands{"5/1/0//1.000000//"}));
        EXPECT_EQ(run(b, [&] { return b.reg.InviaChiusuraScontrino(0); }).result, 0);

        EXPECT_EQ(b.reg.InviaCodiceFiscale("RSSMRA80A01H501U"), 0);
        EXPECT_EQ(run(b, [&] { return b.reg.InviaAperturaPraticaReso(kData, 34, 12, "", ""); }).result, 0);
        EXPECT_EQ(b.driver().CodiceFiscalePendente(), "");

        // The customer's code printed before the payments gets no answer: no payment went out.
        EXPECT_EQ(open(b), 0);
        EXPECT_EQ(b.reg.InviaRiga(1, eur(9), 2, "CENA", {}, 0), 0);
        EXPECT_EQ(b.reg.InviaCodiceFiscale("RSSMRA80A01H501U"), 0);
        b.sim->on("7/", MicrelecAnswer::of(K::Silence), 1);
        const Outcome codice = run(b, [&] { return pay(b, 0, "C"); });
        EXPECT_NE(codice.result, 0);
        EXPECT_EQ(codice.sent, (Commands{"7/1/5/C.F. RSSMRA80A01H501U/"}));
    }
}

TEST(MicrelecDriver, OpeningSendsTheLotteryCodeWhenTheRegisterIsReady) {
    for (int model : kModels) {
        SCOPED_TRACE(model);
        Loaded b(model);
        // The RT probe first (",/10"; the "a/" polls are left out); model 50 asks only "a/".
        Commands expected;
        if (model != 50) expected.push_back(model == 26 ? ",/10" : ",/10/");
        expected.push_back("I/AB12    /0/");
        const Outcome o = run(b, [&] { return open(b, "AB12"); });
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.sent, expected);
        // A code longer than its field would be cut: it is refused before anything goes out.
        const Outcome lunga = run(b, [&] { return open(b, "ABCDEFGHIJ"); });
        EXPECT_EQ(lunga.result, 310);
        EXPECT_EQ(lunga.sent, Commands{});
        EXPECT_EQ(run(b, [&] { return open(b, "AB/12"); }).result, 310);
    }
    // A register that stays busy: 200, and no lottery code goes out.
    MicrelecBench b(26);
    b.sim->on("a/", MicrelecAnswer::error("2B"));
    const Outcome o = run(b, [&] { return open(b, "AB12"); });
    EXPECT_EQ(o.result, 200);
    EXPECT_EQ(o.sent, (Commands{",/10"}));
}

TEST(MicrelecDriver, AG100NetworkOpeningNeedsTheRtField) {
    MicrelecBench b(49);
    b.sim->on(",/", MicrelecAnswer::fields({}));
    b.t.ui.expect("Errore Subscript out of range su apertura scontrino");
    EXPECT_EQ(open(b), 310);
}

TEST(MicrelecDriver, ClosingWritesTheStateFile) {
    for (int model : kModels) {
        SCOPED_TRACE(model);
        Loaded b(model);
        const Outcome o = run(b, [&] { return b.reg.InviaChiusuraScontrino(0); });
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.sent, model == 49 ? (Commands{"X/", "0/2/"}) : (Commands{"9/", "i/"}));
        EXPECT_EQ(b.lastSco().substr(0, 8), "00080042");
    }
    Loaded b(26);
    b.sim->on("i/", MicrelecAnswer::error("2B"));
    run(b, [&] { return b.reg.InviaChiusuraScontrino(0); });
    EXPECT_EQ(b.lastSco().substr(0, 8), "00000042");
    // A receipt number that never comes: a bounded number of rounds, then the placeholder.
    b.sim->clearScripts();
    b.sim->on("9/", MicrelecAnswer::fields({"0"}));
    const Outcome o = run(b, [&] { return b.reg.InviaChiusuraScontrino(0); });
    EXPECT_EQ(o.sent, Commands(4, "9/"));
    EXPECT_EQ(b.lastSco().substr(0, 8), "00000000");
}

// ---------------------------------------------------------------------------------------
// Voids and returns

TEST(MicrelecDriver, VoidsAndReturnsOfTheRegistersOwnDocuments) {
    Loaded b(26, "", true);
    b.t.ctx.cfg.CfgWrStatoRTOnVoid = true;
    Outcome o = run(b, [&] { return b.reg.AnnullaDocumento(kData, 34, 12, eur(0), "", ""); });
    EXPECT_EQ(o.sent, (Commands{"+/1/05052024/12/34/", "9/", "i/"}));
    o = run(b, [&] { return b.reg.AnnullaDocumento(kData, 0, 0, eur(0), "OTHER", "ABC"); });
    EXPECT_EQ(o.sent, (Commands{"+/1/05052024///ABC/OTHER/"}));
    o = run(b, [&] { return b.reg.InviaAperturaPraticaReso(kData, 34, 12, "OTHER", "   "); });
    EXPECT_EQ(o.sent, (Commands{"-/05052024/12/34/OTHER/"}));
    EXPECT_FALSE(b.driver().fPraticaReso());
    o = run(b, [&] { return b.reg.InviaAperturaPraticaReso(kData, 34, 12, "", ""); });
    EXPECT_EQ(o.sent, (Commands{"-/05052024/12/34/"}));
    EXPECT_TRUE(b.driver().fPraticaReso());
    // Inside the return: "N" lines, no payments, the closing payment.
    o = run(b, [&] { return b.reg.InviaRiga(1, eur(1.5), 1, "Pane", eur(0), 0) + pay(b, 1.5, "C"); });
    EXPECT_EQ(o.sent, (Commands{"3/N/Pane//1.000/1.50/1/22/"}));
    b.sim->on("5/", MicrelecAnswer::error("2B"));
    o = run(b, [&] { return b.reg.InviaChiusuraScontrino(0); });
    EXPECT_EQ(o.result, 60);
    EXPECT_EQ(o.sent, Commands(4, "5/1/0////"));
    // A failed void writes no state file, a failed return opens nothing.
    b.sim->clearScripts();
    b.sim->on("+/", MicrelecAnswer::error("2B"));
    b.sim->on("-/", MicrelecAnswer::error("2B"));
    open(b);
    o = run(b, [&] { return b.reg.AnnullaDocumento(kData, 34, 12, eur(0), "", ""); });
    EXPECT_EQ(o.sent, Commands(4, "+/1/05052024/12/34/"));
    EXPECT_EQ(run(b, [&] { return b.reg.InviaAperturaPraticaReso(kData, 34, 12, "", ""); }).result, 60);
    EXPECT_FALSE(b.driver().fPraticaReso());
}

TEST(MicrelecDriver, NetworkRegistersReadTheirSerialNumberBeforeAVoid) {
    for (int model : {45, 47, 49}) {
        SCOPED_TRACE(model);
        MicrelecBench b(model, section(model));
        b.sim->matricola0 = model == 49 ? "" : "12345678";
        if (model == 49) {
            // Not read at creation: asked again now.
            b.sim->matricola0 = "12345678";
        }
        Outcome o = run(b, [&] { return b.reg.InviaAperturaPraticaReso(kData, 34, 12, "", ""); });
        const std::string matricola = model == 49 ? "12IMX345678" : kRegistratore;
        EXPECT_EQ(o.sent.back(), "-/05052024/12/34/" + matricola + "/");
        EXPECT_EQ(run(b, [&] { return b.reg.AnnullaDocumento(kData, 34, 12, eur(0), "OTHER", ""); }).result, 80);
    }
    // A serial number that cannot be read: the operation fails and nothing is sent.
    MicrelecBench b(45);
    b.sim->on("a/", MicrelecAnswer::error("2B"));
    const Outcome o = run(b, [&] { return b.reg.AnnullaDocumento(kData, 34, 12, eur(0), "", ""); });
    EXPECT_EQ(o.result, 1);
    EXPECT_TRUE(o.sent.empty());

    Loaded g(50);
    EXPECT_EQ(run(g, [&] { return g.reg.AnnullaDocumento(kData, 34, 12, eur(0), "OTHER", ""); }).result, 300);
}

// What goes to the register on a line's behalf besides its command (the customer's code
// printed ahead of a payment, the serial number asked before a void, the question after a
// closure) is no byte of that command: a line whose own command never left is never passed
// over as done, and one whose command left is not made unsent by what follows.
TEST(MicrelecDriver, OnlyTheLinesOwnCommandSaysWhetherItWent) {
    struct Case {
        const char* name;
        int model;
        std::function<void(MicrelecBench&)> script;
        std::function<std::int32_t(MicrelecBench&)> line;
        std::int32_t result;
        Commands sent;
        bool notSent;
    };
    const auto codeThenPayment = [](MicrelecBench& b) {
        EXPECT_EQ(b.reg.InviaCodiceFiscale("RSSMRA80A01H501U"), 0);
        return pay(b, 10, "C");
    };
    const auto voidByNumbers = [](MicrelecBench& b) { return b.reg.AnnullaDocumento(kData, 34, 12, eur(0), "", ""); };
    const auto closure = [](MicrelecBench& b) { return b.reg.InviaChiusuraFiscale(); };
    const Commands code{"7/1/5/C.F. RSSMRA80A01H501U/"};
    const Case cases[] = {
        {"the code printed ahead unanswered, 26", 26, [](MicrelecBench& b) { b.sim->on("7/", MicrelecAnswer::of(K::Silence)); },
         codeThenPayment, 60, code, true},
        {"the code printed ahead unanswered, 45", 45, [](MicrelecBench& b) { b.sim->on("7/", MicrelecAnswer::of(K::Silence)); },
         codeThenPayment, 60, code, true},
        {"the payment after the code unanswered, 26", 26, [](MicrelecBench& b) { b.sim->on("5/", MicrelecAnswer::of(K::Silence)); },
         codeThenPayment, 60, {code[0], "5/1/10//1.000000//"}, false},
        {"the serial number unread before a void, 45", 45, [](MicrelecBench& b) { b.sim->on("a/", MicrelecAnswer::error("2B")); },
         voidByNumbers, 1, {}, true},
        {"every closure frame refused, the question after it answered, 26", 26,
         [](MicrelecBench& b) { b.sim->on("x/", MicrelecAnswer::of(K::Nak)); }, closure, 60, {"x/7/0/0/", "x/7/0/0/", "x/7/0/0/", "x/7/0/0/", "i/"}, true},
        {"the closure unanswered, 45", 45, [](MicrelecBench& b) { b.sim->on("x/", MicrelecAnswer::of(K::Silence)); },
         closure, 60, {"x/7/0/0/", "i/"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded b(c.model);
        c.script(b);
        b.t.ctx.delivery.reset();
        const Outcome o = run(b, [&] { return c.line(b); });
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.sent, c.sent);
        EXPECT_EQ(b.t.ctx.delivery.notSent(), c.notSent);
    }
}

// ---------------------------------------------------------------------------------------
// RT lines

TEST(MicrelecDriver, RtLinesTakeTheLastSaleLine) {
    for (int model : kModels) {
        SCOPED_TRACE(model);
        Loaded b(model);
        // Before any sale line there is no department: refused, nothing sent.
        EXPECT_EQ(run(b, [&] { return b.reg.InviaRigaOmaggio(); }).result, 310);
        EXPECT_TRUE(b.sent().empty());
        b.reg.InviaRiga(2, eur(1.5), 1, "Pane", eur(0), 0);
        const std::string iva = model == 50 ? "" : "22/";
        EXPECT_EQ(run(b, [&] { return b.reg.InviaRigaOmaggio(); }).sent,
                  (Commands{"3/G/OMAGGIO//1.000/3.00/1/" + iva}));
        EXPECT_EQ(run(b, [&] { return b.reg.BuonoMonouso(eur(5)); }).sent,
                  (Commands{"3/M/BUONO MONOUSO//1.000/5.00/1/" + iva}));
        EXPECT_EQ(run(b, [&] { return b.reg.StornoAcconto(eur(10)); }).sent, (Commands{"3/B///1/10.00/1/" + iva}));
        EXPECT_EQ(run(b, [&] { return b.reg.ScontoPagare(eur(1.5)); }).sent,
                  (Commands{model == 50 ? "5/10/1.5////" : "5/10/1.5//1.000000//"}));
    }
}

// ---------------------------------------------------------------------------------------
// Closure, reports, texts, barcode, display, drawer

TEST(MicrelecDriver, DocumentCommandsByDialect) {
    struct Case {
        const char* name;
        std::function<std::int32_t(MicrelecBench&)> call;
        std::int32_t result;
        Commands edipos;  // 26, 45, 47
        Commands g100;    // 50
        Commands g100Lan; // 49
    };
    const std::string l40(40, 'x');
    const Case cases[] = {
        {"closure", [](MicrelecBench& b) { return b.reg.InviaChiusuraFiscale(); }, 0, {"x/7/0/0/", "i/"},
         {"x/7/0/0/", "i/"}, {"x/7/0/0/", "i/"}},
        {"report", [](MicrelecBench& b) { return b.reg.InviaRapportoTotali(); }, 0, {"x/4/1/10/"}, {"x/4//////"},
         {"x/4/1/10/"}},
        {"reprint", [](MicrelecBench& b) { return b.reg.RistampaScontrino(kData, 25); }, 0, {"@/1/1//25/25///1/"},
         {"@/1/1//25/25///1/"}, {"@/1/1//25/25///1/"}},
        {"text", [](MicrelecBench& b) { return b.reg.InviaTesto("Grazie a/b"); }, 0, {"7/1/1/Grazie a-b/"},
         {"7/1/1/Grazie a-b/"}, {"7/1/1/Grazie a-b/"}},
        {"blank text", [](MicrelecBench& b) { return b.reg.InviaTesto("   "); }, 0, {}, {}, {}},
        {"courtesy", [&](MicrelecBench& b) { return b.reg.InviaVarCourtesy(l40); }, 0,
         {"j/" + l40.substr(0, 32) + "/xxxxxxxx//0/"}, {"j/" + l40.substr(0, 32) + "/xxxxxxxx//0/"},
         {"j/" + l40.substr(0, 32) + "/xxxxxxxx//0/"}},
        {"empty courtesy", [](MicrelecBench& b) { return b.reg.InviaVarCourtesy(""); }, 0, {"j////0/"}, {"j////0/"},
         {"j////0/"}},
        {"drawer", [](MicrelecBench& b) { return b.reg.InviaAperturaCassetto(); }, 0, {"q/1/"}, {"q/1/"}, {"q/1/"}},
        {"non-fiscal close", [](MicrelecBench& b) { return b.reg.InviaChiusuraScontrinoNF(0); }, 0, {"m/"}, {"m/"},
         {"m/"}},
        {"barcode EAN13", [](MicrelecBench& b) { return b.reg.InviaBarcodeEx("EAN13", 50, true, "8001234567890"); },
         0, {"[/50/2/2/67/12/800123456789/"}, {"[/50/2/2/67/12/800123456789/"}, {"[/50/2/2/67/12/800123456789/"}},
        {"barcode UPCA", [](MicrelecBench& b) { return b.reg.InviaBarcodeEx("UPCA", 500, true, "012345678905"); }, 0,
         {"[/200/2/2/65/11/12345678905/"}, {"[/200/2/2/65/11/12345678905/"}, {"[/200/2/2/65/11/12345678905/"}},
        {"barcode CODE128", [](MicrelecBench& b) { return b.reg.InviaBarcodeEx("CODE128", 10, false, "AB/C"); }, 0,
         {"[/40/2/0/73/4/AB~C/"}, {"[/40/2/0/73/4/AB~C/"}, {"[/40/2/0/73/4/AB~C/"}},
        {"barcode QR", [](MicrelecBench& b) { return b.reg.InviaBarcodeEx("QR", 0, false, "PROVA 1"); }, 0,
         {"[/24/0/0/99/7/PROVA 1/"}, {"[/24/0/0/99/7/PROVA 1/"}, {"[/24/0/0/99/7/PROVA 1/"}},
        {"unknown barcode", [](MicrelecBench& b) { return b.reg.InviaBarcodeEx("ean13", 50, true, "1"); }, 300, {}, {},
         {}},
        {"display", [](MicrelecBench& b) { return b.reg.Display("Totale", "1/2", 0); }, 0,
         {"7/0/1/Totale/", "7/0/2/1-2/"}, {"7/0/1/Totale/", "7/0/2/1-2/"}, {}},
        {"display one line", [](MicrelecBench& b) { return b.reg.Display("Totale", "", 0); }, 0, {"7/0/1/Totale/"},
         {"7/0/1/Totale/"}, {}},
        {"clear display", [](MicrelecBench& b) { return b.reg.ClearDisplay(); }, 0, {}, {"7/0/1//"}, {}},
        {"header", [](MicrelecBench& b) { return b.reg.InviaIntestazione({"a"}); }, 300, {}, {}, {}},
        {"journal of IVA", [](MicrelecBench& b) { return b.reg.InviaGiornaleIVA(); }, 300, {}, {}, {}},
    };
    for (int model : kModels) {
        SCOPED_TRACE(model);
        Loaded b(model);
        b.t.ctx.cfg.CfgWrStatoRT = 1;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const Outcome o = run(b, [&] { return c.call(b); });
            EXPECT_EQ(o.result, c.result);
            EXPECT_EQ(o.sent, model == 50 ? c.g100 : (model == 49 ? c.g100Lan : c.edipos));
        }
        EXPECT_EQ(b.t.tmp.read("exchange/LASTCHIUSURA1.TXT").substr(0, 4), "0007");
    }
}

// Nine "/" follow the first line of a courtesy message, however many lines it has.
TEST(MicrelecDriver, CourtesyMessagesOfOneTwoAndThreeLines) {
    const std::string l40(40, 'x');
    const struct {
        std::vector<std::string> lines;
        std::string command;
    } cases[] = {
        {{"uno"}, "j/uno/////////1/"},
        {{"uno", "due"}, "j/uno/due////////1/"},
        {{"uno", "due", "tre"}, "j/uno/due/tre///////1/"},
        {{"uno", "due", "tre", "quattro"}, "j/uno/due/tre///////1/"},
        {{l40}, "j/" + l40.substr(0, 32) + "/////////1/"},
        {{""}, "j//////////1/"},
    };
    Loaded b(50);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const Outcome o = run(b, [&] { return b.reg.InviaCourtesy(c.lines); });
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.sent, Commands{c.command});
    }
}

TEST(MicrelecDriver, TheG100SerialRegisterPrintsCourtesyLinesAndTheJournal) {
    Loaded b(50);
    EXPECT_EQ(run(b, [&] { return b.reg.InviaCourtesy({"uno", "due/tre"}); }).sent,
              (Commands{"j/uno/due-tre////////1/"}));
    EXPECT_EQ(run(b, [&] { return b.reg.StampaDGFE(0, kData, kData, 3, 9); }).sent,
              (Commands{"@/2/3/9/1/9999///1/"}));
    EXPECT_EQ(run(b, [&] { return b.reg.StampaDGFE(0, kData, kData, 0, 9); }).sent,
              (Commands{"@/3///1/9999/050524/050524/1/"}));
    EXPECT_EQ(b.reg.Query("LASTSCO"), "42");
    Loaded e(26);
    EXPECT_EQ(run(e, [&] { return e.reg.InviaCourtesy({"uno"}); }).result, 300);
    EXPECT_EQ(e.reg.Query("LASTSCO"), "NUM: ERR NOT_SUPPORTED\r\nTOT: ERR NOT_SUPPORTED");
}

TEST(MicrelecDriver, SerialNumberAndQueries) {
    struct Case {
        int model;
        const char* mat;
    };
    for (const Case& c : {Case{26, kRegistratore}, Case{45, kRegistratore}, Case{50, "12345678"},
                          Case{49, "12IMX345678"}}) {
        SCOPED_TRACE(c.model);
        MicrelecBench b(c.model);
        EXPECT_EQ(b.reg.Query("MAT"), c.mat);
        EXPECT_EQ(b.reg.Query("mat"), "mat: ERR NOT_SUPPORTED");
        b.sim->on("a/", MicrelecAnswer::error("2B"));
        EXPECT_EQ(b.reg.Query("MAT"), "MAT: ERR ERR NOT_SUPPORTED");
    }
    MicrelecBench b(49, "MATRLET=M\r\n");
    EXPECT_EQ(b.reg.GetSerialNo(), "12MMX345678");
}

// ---------------------------------------------------------------------------------------
// Client text in the commands

// Whether every byte the driver wrote since the last clear was a whole frame with a right
// check or a byte of the handshake, and no command holds a control byte.
::testing::AssertionResult onlyWholeCommands(MicrelecBench& b) {
    if (b.serialSim) {
        for (const std::string& e : b.serialSim->events)
            if (e.rfind("junk", 0) == 0 || e.rfind("bad check", 0) == 0)
                return ::testing::AssertionFailure() << "stray bytes: " << e;
    }
    for (const std::string& c : b.sim->commands())
        if (test::hasControlByte(c)) return ::testing::AssertionFailure() << "control byte in " << c;
    return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------------------
// Round trip: what the register receives, split at "/" as the register splits it, gives back
// the fields the operation meant, for generated texts and for numbers inside and outside each
// field's range; or nothing at all goes out and the answer is 310.

using test::barcodeRead;

// Texts built from the characters the command language and its barcode data give a meaning
// to, among plain letters and digits.
std::vector<std::string> generatedTexts() {
    const std::string alphabet = std::string("AZaz09 /~\\-.,") + '\r' + '\n' + '\x03' + "\xE8";
    std::mt19937 gen(30);
    std::vector<std::string> texts = {"", "Pane", "2/3 ~x\\y", "~", "\\", "a\r\nb", "/x/7/0/0/"};
    for (int i = 0; i < 24; ++i) {
        std::string t;
        const int n = static_cast<int>(gen() % 28);
        for (int k = 0; k < n; ++k) t += alphabet[gen() % alphabet.size()];
        texts.push_back(t);
    }
    return texts;
}

TEST(MicrelecRoundTrip, SaleLinesReadBackToTheirFields) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Numbers {
        float qta;
        double prezzo;
        bool fits;
    } numbers[] = {
        {1, 1.5, true}, {2.5f, 0, true}, {0.001f, 99999.99, true}, {9999.999f, -2, true}, {-3, 1.25, true},
        {1e13f, 1, false}, {inf, 1, false}, {-inf, 1, false}, {std::nanf(""), 1, false},
    };
    for (const int model : {26, 47}) {
        Loaded b(model, "CLEAN_CHARS_LEVEL=0\r\nMAXTEXTLEN=24\r\n");
        for (const std::string& text : generatedTexts()) {
            for (const Numbers& n : numbers) {
                SCOPED_TRACE(std::to_string(model) + " [" + text + "] " + std::to_string(n.qta));
                open(b);
                const Outcome o = run(b, [&] { return b.reg.InviaRiga(n.qta, eur(n.prezzo), 3, text, {}, 0); });
                if (!n.fits) {
                    EXPECT_EQ(o.result, 310);
                    EXPECT_TRUE(o.sent.empty()) << ::testing::PrintToString(o.sent);
                    continue;
                }
                EXPECT_EQ(o.result, 0);
                ASSERT_EQ(o.sent.size(), 1u);
                const std::vector<std::string> f = micrelec::splitFields(o.sent[0]);
                ASSERT_EQ(f.size(), 9u) << o.sent[0];
                EXPECT_EQ(f[0], "3");
                EXPECT_EQ(f[1], n.qta < 0 ? "R" : "S");
                // The description in its own field, as printed: "/", "~", "\" as "-", no
                // control byte, cut to its width.
                EXPECT_EQ(f[2], trim(micrelec::freeText(text).substr(0, 24)));
                EXPECT_EQ(f[3], "");
                EXPECT_NEAR(std::stod(f[4]), std::fabs(n.qta), 0.0005);
                EXPECT_EQ(std::llround(std::stod(f[5]) * 100), std::llround(n.prezzo * 100));
                EXPECT_EQ(f[6], "3");
                EXPECT_EQ(f[7], "22");
                EXPECT_EQ(f[8], "");
            }
        }
        // A department outside the table raises its error with nothing sent.
        open(b);
        b.clear();
        EXPECT_THROW(b.reg.InviaRiga(1, eur(1), 12, "Pane", {}, 0), RunError);
        EXPECT_TRUE(b.sent().empty());
    }
}

TEST(MicrelecRoundTrip, DocumentNumbersReadBackOrAreRefused) {
    const std::int16_t numbers[] = {1, 34, 9999, 0, -1, -34, 10000, 32767};
    Loaded b(26);
    for (const std::int16_t doc : numbers) {
        for (const std::int16_t z : {std::int16_t{12}, doc}) {
            SCOPED_TRACE(std::to_string(doc) + " " + std::to_string(z));
            const bool fits = doc >= 0 && doc <= 9999 && z >= 0 && z <= 9999;
            auto field = [](std::int16_t v) { return v == 0 ? std::string() : std::to_string(v); };
            struct Call {
                std::function<std::int32_t()> call;
                std::size_t chiusura, documento;  // the fields of the two numbers
            } calls[] = {
                {[&] { return b.reg.AnnullaDocumento(kData, doc, z, {}, "", ""); }, 3, 4},
                {[&] { return b.reg.InviaAperturaPraticaReso(kData, doc, z, "", ""); }, 2, 3},
                {[&] { return b.reg.AnnullaDocumento(kData, doc, z, {}, "OTHER", "ABC"); }, 3, 4},
            };
            for (const Call& c : calls) {
                const Outcome o = run(b, c.call);
                if (!fits) {
                    EXPECT_EQ(o.result, 310);
                    EXPECT_TRUE(o.sent.empty()) << ::testing::PrintToString(o.sent);
                    continue;
                }
                ASSERT_FALSE(o.sent.empty());
                const std::vector<std::string> f = micrelec::splitFields(o.sent[0]);
                ASSERT_GT(f.size(), c.documento) << o.sent[0];
                EXPECT_EQ(f[c.chiusura], field(z)) << o.sent[0];
                EXPECT_EQ(f[c.documento], field(doc)) << o.sent[0];
            }
            // The reprint and the journal between two numbers write the number itself.
            const Outcome ristampa = run(b, [&] { return b.reg.RistampaScontrino(kData, doc); });
            if (doc >= 0 && doc <= 9999) {
                ASSERT_EQ(ristampa.sent.size(), 1u);
                const std::vector<std::string> f = micrelec::splitFields(ristampa.sent[0]);
                ASSERT_GT(f.size(), 5u);
                EXPECT_EQ(f[4], std::to_string(doc));
                EXPECT_EQ(f[5], std::to_string(doc));
            } else {
                EXPECT_EQ(ristampa.result, 310);
                EXPECT_TRUE(ristampa.sent.empty());
            }
        }
    }
}

TEST(MicrelecRoundTrip, AJournalRangeBeyondFourDigitsIsRefused) {
    Loaded b(50);
    for (const std::int32_t last : {9999, 10000, 123456}) {
        const Outcome o = run(b, [&] { return b.reg.StampaDGFE(0, kData, kData, 3, last); });
        if (last <= 9999) {
            ASSERT_EQ(o.sent.size(), 1u);
            EXPECT_EQ(micrelec::splitFields(o.sent[0])[3], std::to_string(last));
        } else {
            EXPECT_EQ(o.result, 310);
            EXPECT_TRUE(o.sent.empty());
        }
    }
}

// A barcode reaches the register as the receipt wrote it: its data, read back as the register
// reads "~" and "\", is the code; a code the register would read otherwise ("~" or "\" of its
// own, a control byte, a CR before a CR) is refused before anything goes out.
TEST(MicrelecRoundTrip, BarcodesReadBackToTheirCode) {
    for (const int model : {26, 47}) {
        Loaded b(model);
        std::vector<std::string> codes = generatedTexts();
        codes.push_back("A\r\rB");
        codes.push_back("A\r\n\rB");
        for (const std::string& code : codes) {
            SCOPED_TRACE(std::to_string(model) + " [" + code + "]");
            const Outcome o = run(b, [&] { return b.reg.InviaBarcodeEx("CODE128", 50, true, code); });
            bool readable = code.find_first_of("~\\") == std::string::npos && code.find("\r\r") == std::string::npos;
            for (std::size_t i = 0; i < code.size(); ++i)
                if (test::hasControlByte(std::string(1, code[i])) && code[i] != '\r' &&
                    !(code[i] == '\n' && i > 0 && code[i - 1] == '\r'))
                    readable = false;
            if (!readable) {
                EXPECT_EQ(o.result, 310);
                EXPECT_TRUE(o.sent.empty()) << ::testing::PrintToString(o.sent);
                continue;
            }
            ASSERT_EQ(o.sent.size(), 1u);
            const std::vector<std::string> f = micrelec::splitFields(o.sent[0]);
            ASSERT_EQ(f.size(), 8u) << o.sent[0];
            EXPECT_EQ(f[5], std::to_string(f[6].size()));
            EXPECT_EQ(barcodeRead(f[6]), code);
        }
    }
}

// The characters the barcode data reads as "/" and as a line end are no part of a code that
// must reach the register exactly, and print as "-" in a text.
TEST(MicrelecRoundTrip, TildeAndBackslashInCodesAndTexts) {
    Loaded b(26, "CLEAN_CHARS_LEVEL=0\r\n");
    for (const std::string code : {"AB~12", "AB\\12"}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(run(b, [&] { return b.reg.AnnullaDocumento(kData, 34, 12, {}, code, ""); }).sent, Commands{});
        EXPECT_EQ(run(b, [&] { return b.reg.InviaCodiceFiscale(code + "4567890"); }).result, 310);
        EXPECT_EQ(run(b, [&] { return open(b, code); }).result, 310);
        const Outcome testo = run(b, [&] { return b.reg.InviaTesto(code); });
        EXPECT_EQ(testo.sent, Commands{"7/1/1/AB-12/"});
    }
}

// Every kind of receipt text against every byte that means something to the register, at
// cleaning level 0, on the two serial registers and a network one: a printed text goes out
// as the register prints it ("/" as "-", no control byte), in the same commands with the
// same fields; a code that must reach the register exactly is refused with 310 and nothing
// of its operation goes out. A barcode keeps its own forms of "/" and of line ends.
TEST(MicrelecTextGuard, NoReceiptTextSplitsACommand) {
    enum class Rule { Printed, Exact, Barcode };
    struct Kind {
        const char* name;
        Rule rule;
        std::function<void(MicrelecBench&)> before;
        std::function<std::int32_t(MicrelecBench&, const std::string&)> call;
    };
    auto openReceipt = [](MicrelecBench& b) { open(b); };
    auto nothing = [](MicrelecBench&) {};
    const Kind kinds[] = {
        {"sale description", Rule::Printed, openReceipt,
         [](MicrelecBench& b, const std::string& t) { return b.reg.InviaRiga(2, eur(1.5), 1, t, {}, 10); }},
        {"text line", Rule::Printed, openReceipt,
         [](MicrelecBench& b, const std::string& t) { return b.reg.InviaTesto(t); }},
        {"display", Rule::Printed, nothing,
         [](MicrelecBench& b, const std::string& t) { return b.reg.Display(t, t, 3); }},
        {"courtesy line", Rule::Printed, nothing,
         [](MicrelecBench& b, const std::string& t) { return b.reg.InviaVarCourtesy(t); }},
        {"courtesy message", Rule::Printed, nothing,
         [](MicrelecBench& b, const std::string& t) { return b.reg.InviaCourtesy({t, t}); }},
        {"tax code", Rule::Exact, openReceipt,
         [](MicrelecBench& b, const std::string& t) {
             const std::int32_t r = b.reg.InviaCodiceFiscale(t);
             return r != 0 ? r : pay(b, 1, "C");
         }},
        {"lottery code", Rule::Exact, nothing, [](MicrelecBench& b, const std::string& t) { return open(b, t); }},
        {"void serial number", Rule::Exact, nothing,
         [](MicrelecBench& b, const std::string& t) { return b.reg.AnnullaDocumento(kData, 34, 12, {}, t, ""); }},
        {"void lottery code", Rule::Exact, nothing,
         [](MicrelecBench& b, const std::string& t) { return b.reg.AnnullaDocumento(kData, 34, 12, {}, "", t); }},
        {"return serial number", Rule::Exact, nothing,
         [](MicrelecBench& b, const std::string& t) { return b.reg.InviaAperturaPraticaReso(kData, 34, 12, t, ""); }},
        {"void reference", Rule::Exact, nothing,
         [](MicrelecBench& b, const std::string& t) { return b.reg.AnnullaDocumentoSpeciale(kData, t, "ABC"); }},
        {"return reference", Rule::Exact, nothing,
         [](MicrelecBench& b, const std::string& t) { return b.reg.InviaAperturaPraticaResoSpeciale(kData, t, "ABC"); }},
        {"barcode", Rule::Barcode, nothing,
         [](MicrelecBench& b, const std::string& t) { return b.reg.InviaBarcodeEx("CODE128", 50, true, t); }},
    };
    // The frame and handshake bytes, the field separator, and a whole second command (a
    // fiscal closure) framed inside a text.
    const std::string delimiters[] = {
        std::string("\x02"), "\x03", "\x05", "\x06", "\x15", "\x18", std::string(1, '\0'), "\x7F", "\r\n", "/",
        "\x03\x02" "x/7/0/0/" "00" "\x03",
    };
    for (const int model : {26, 50, 47}) {
        for (const Kind& k : kinds) {
            for (const std::string& d : delimiters) {
                // The network register goes through its thread: the field separator and the
                // frame bytes are enough there.
                if (model == 47 && d != "/" && d != "\x03" && d.size() < 3) continue;
                SCOPED_TRACE(std::to_string(model) + " " + k.name + " with byte " +
                             std::to_string(static_cast<unsigned char>(d[0])));
                const std::string text = "AB12" + d + "CD34";
                Loaded hostile(model, "CLEAN_CHARS_LEVEL=0\r\n");
                k.before(hostile);
                const Outcome got = run(hostile, [&] { return k.call(hostile, text); });
                EXPECT_TRUE(onlyWholeCommands(hostile));
                // What the register should get: the printed form of the text, or for the
                // codes and the barcode a text with no delimiter at all.
                Loaded plain(model, "CLEAN_CHARS_LEVEL=0\r\n");
                k.before(plain);
                const std::string reference = k.rule == Rule::Printed ? micrelec::freeText(text) : "AB12CD34";
                const Outcome want = run(plain, [&] { return k.call(plain, reference); });
                const bool refused = got.result == 310 && got.sent.empty();
                switch (k.rule) {
                    case Rule::Printed:
                        EXPECT_EQ(got.result, want.result);
                        EXPECT_EQ(got.sent, want.sent);
                        continue;
                    case Rule::Exact:
                        // Refused, or the code is not part of what this register is sent.
                        EXPECT_TRUE(refused || (got.result == want.result && got.sent == want.sent))
                            << got.result << " " << ::testing::PrintToString(got.sent);
                        continue;
                    case Rule::Barcode: break;
                }
                if (test::hasControlByte(d) && d != "\r\n") {
                    EXPECT_TRUE(refused);
                    continue;
                }
                // "/" and line ends have a form of their own: the fields stay where they are.
                EXPECT_EQ(got.result, want.result);
                ASSERT_EQ(got.sent.size(), want.sent.size());
                for (std::size_t i = 0; i < got.sent.size(); ++i)
                    EXPECT_EQ(micrelec::partsOf(got.sent[i]), micrelec::partsOf(want.sent[i])) << got.sent[i];
            }
        }
    }
}

}  // namespace
}  // namespace q2
