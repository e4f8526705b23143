// The RCH PRINTF drivers through the facade against the register simulator: the bodies
// every operation sends, results, state and state files, for model 34 (serial), model 41
// (TCP) where it differs, and model 22 (Onda).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/rch/RCH_ONDA.h"
#include "drivers/rch/printf_driver.h"
#include "rch_bench.h"

namespace q2 {
namespace {

using test::eur;
using test::PrintfAnswer;
using test::RchBench;
using Bodies = std::vector<std::string>;
using Kind = PrintfAnswer::Kind;

// Shows up in the bodies as &070524, day, month and year in two digits each.
const DateTime kData{2024, 5, 7, 0, 0, 0};
// The body of a printed text starts with this character, as in ="/(FINE); kept apart, it needs no
// escapes in the expected bodies.
const std::string Q = "\"";

// Amounts reach the body in cents, 12.3 as $1230, and an amount of 0 is left out of it, so pay(b,
// 0, "C") ends in a bare =T1.
std::int32_t pay(RchBench& b, double amount, const std::string& type, std::int16_t number = 0) {
    Currency a = eur(amount);
    return b.reg.InviaTotale(a, type, number);
}
std::int32_t row(RchBench& b, float qta, double price, std::int16_t dep, const std::string& desc, double sv = 0,
                 float sc = 0) {
    return b.reg.InviaRiga(qta, eur(price), dep, desc, eur(sv), sc);
}
// Returns the result code alone; what the opening leaves in n is dropped.
std::int32_t open(RchBench& b, std::string lotteria = "") {
    std::int32_t n = 0;
    return b.reg.InviaAperturaScontrino(n, lotteria);
}

TEST(RchPrintf, CreationReadsSectionThirtyFour) {
    RchBench b(34, "TIME_OUT=7\r\nINTER_PKT_DELAY=1\r\nCLEAN_CHARS_LEVEL=3\r\nTO_UPPER=0\r\nDEBUG=1\r\n");
    EXPECT_EQ(b.driver().TimeOut(), 7);
    // The 1 of INTER_PKT_DELAY becomes 2 in the link, so the setting is not taken over as written.
    EXPECT_EQ(b.driver().link().InterPktDelay, 2);
    EXPECT_EQ(b.driver().CleanCharsLevel(), 3);
    EXPECT_FALSE(b.driver().ToUpper());
    EXPECT_TRUE(b.t.ctx.CfgDebug);
    EXPECT_EQ(b.t.ctx.MaxTextLen, 40);  // the facade's default wins
    // The placeholder stands until the register has been asked for its serial number, and on the
    // serial line creation asks nothing.
    EXPECT_EQ(b.driver().Matricola, "-----------");
    EXPECT_EQ(b.t.ctx.tot.TotTR, 5);
    EXPECT_EQ(b.t.ctx.tot.TotSP, 9);
    EXPECT_TRUE(b.sent().empty());
    EXPECT_STREQ(b.reg.driverCaps().className, "RCH_PRINTF");
}

// An item of the tender map out of range is skipped as the model is made; the others stand.
TEST(RchPrintf, ATenderItemOutOfRangeIsSkipped) {
    // 99999 and -40000 both lie outside the 16-bit range of -32768 to 32767; the valid item sits
    // between them to show that reading goes on after a bad one.
    const std::string section = "TOTALIZZATORI=CONTANTE:99999|ASSEGNI:7|TR:-40000\r\n";
    auto check = [](RchBench& b, int model) {
        SCOPED_TRACE(model);
        ASSERT_NE(b.reg.driver(), nullptr);
        EXPECT_EQ(b.t.ctx.tot.TotContante, 0);
        EXPECT_EQ(b.t.ctx.tot.TotAssegni, 7);
        // A skipped item leaves 0, not the 5 that TotTR has when the section holds no tender map
        // at all.
        EXPECT_EQ(b.t.ctx.tot.TotTR, 0);
        EXPECT_NE(b.t.logText().find("TOTALIZZATORI [" + std::to_string(model) +
                                     "]: voce ignorata, numero fuori scala: CONTANTE:99999"),
                  std::string::npos);
    };
    for (int model : {34, 22}) {
        RchBench b(model, section);
        check(b, model);
    }
    RchBench tcp(RchBench::Tcp{}, section);
    check(tcp, 41);
}

TEST(RchPrintf, SaleRowsAreHeldBackOneStep) {
    RchBench b(34);
    // A row stays in the driver until the next operation, because a gift may still rewrite it. A
    // test that reads sent() right after a row finds nothing.
    EXPECT_EQ(row(b, 1, 2.5, 3, "Pane"), 0);
    EXPECT_TRUE(b.sent().empty());
    // The payment first releases the held row, then sends the subtotal =S ahead of the tender.
    // With no row before it, as in the Payments test, a tender goes out without =S.
    EXPECT_EQ(pay(b, 0, "C"), 0);
    EXPECT_EQ(b.sent(), (Bodies{"=R3/$250/(PANE)", "=S", "=T1"}));

    b.clear();
    // The price is that of one piece ($150) with the quantity beside it (*2); a quantity of 1 is
    // left out. Parentheses delimit the text in a body, so those of the description become spaces
    // and the trailing one is trimmed: "Latte (1 l)" gives "LATTE  1 L".
    row(b, 2, 1.5, 1, "Latte (1 l)", 0, 10);
    b.reg.InviaSubtotale(eur(0), 0);
    EXPECT_EQ(b.sent(), (Bodies{"=R1/$150/*2/(LATTE  1 L)", "=%/*10.00", "=S"}));

    b.clear();
    row(b, 1, 1, 1, "A");
    // The second row pushes out the first. Its negative quantity puts =r in front of its own body,
    // and the text that follows releases both.
    row(b, -1, 1, 1, "A");
    b.reg.InviaTesto("fine");
    EXPECT_EQ(b.sent(), (Bodies{"=R1/$100/(A)", "=r", "=R1/$100/*-1/(A)", "=" + Q + "/(FINE)"}));

    // A gift replaces the held-back row.
    b.clear();
    // The gift carries the value of the whole row, 3 x 0.50 = $150, without the quantity and
    // marked &1. The plain row must not appear as well, or the goods would be sent twice.
    row(b, 3, 0.5, 2, "Pane");
    EXPECT_EQ(b.reg.InviaRigaOmaggio(), 0);
    b.reg.InviaTesto("x");
    EXPECT_EQ(b.sent(), (Bodies{"=R2/$150/&1/(PANE)", "=" + Q + "/(X)"}));

    // Discounts and surcharges of a row, and the vouchers.
    b.clear();
    // An empty description drops the parentheses altogether, and each discount or surcharge
    // directly follows the row it belongs to.
    row(b, 1, 1, 1, "", 0, -5);
    row(b, 1, 1, 1, "", 0.5, 0);
    row(b, 1, 1, 1, "", -0.5, 0);
    // The vouchers release the last held row but are not held themselves: the second is in the
    // record though no operation comes after it.
    b.reg.BuonoMonouso(eur(2));
    b.reg.StornoAcconto(eur(3));
    EXPECT_EQ(b.sent(), (Bodies{"=R1/$100", "=%+/*5.00", "=R1/$100", "=V/*50", "=R1/$100", "=V+/*50",
                                "=R1/$200/&3/(USO BUONO)", "=R1/$300/&2/(ACCONTO)"}));
}

TEST(RchPrintf, Payments) {
    // The zeros matter: TR still pays on =T5 with its map entry at 0, while SP goes out as =T0.
    RchBench b(34, "TOTALIZZATORI=CONTANTE:1|TR:0|SP:0|NONPAGATO:0\r\n");
    struct Case {
        double amount;
        const char* type;
        std::int16_t number;
        std::int32_t result;
        Bodies bodies;
    };
    // With neither a known type nor a number the result is 10 and nothing is sent; a number given
    // with an unknown type picks the tender itself, so "x" with 7 gives =T7. For TR the number
    // travels as a count, &3.
    const Case cases[] = {
        {12.3, "C", 0, 0, {"=T1/$1230"}},
        {10, "TR", 3, 0, {"=T5/$1000/&3"}},
        {0, "", 0, 10, {}},
        {0, "x", 7, 0, {"=T7"}},
        {0, "SP", 0, 0, {"=T0"}},
        {1, "A", 0, 0, {"=T3/$100"}},
        {1, "CS", 0, 0, {"=T6/$100"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        b.clear();
        EXPECT_EQ(pay(b, c.amount, c.type, c.number), c.result);
        EXPECT_EQ(b.sent(), c.bodies);
    }
    // TotSP is 0 from the section, so the discount goes out on the unpaid tender, 2, and TotSP
    // keeps that value afterwards.
    b.t.ctx.tot.TotNonPagato = 2;
    b.clear();
    EXPECT_EQ(b.reg.ScontoPagare(eur(1)), 0);
    EXPECT_EQ(b.sent(), (Bodies{"=T2/$100"}));
    EXPECT_EQ(b.t.ctx.tot.TotSP, 2);
}

TEST(RchPrintf, OpeningWithTheLotteryCodeAndClosingWithLastSco) {
    RchBench b(34);
    // RT mode sends the code whatever WR_STATO_RT says.
    b.t.ctx.cfg.CfgWrStatoRT = 0;
    // The code is trimmed, then padded to eight columns: " AB12 " becomes "AB12    ".
    EXPECT_EQ(open(b, " AB12 "), 0);
    EXPECT_EQ(b.sent(), (Bodies{"=C1", "=" + Q + "/?L/$1/(AB12    )"}));
    b.clear();
    // Outside RT mode the code is dropped without an error and the receipt still opens.
    b.t.ctx.fModoRT = false;
    EXPECT_EQ(open(b, "AB12"), 0);
    EXPECT_EQ(b.sent(), (Bodies{"=C1"}));
    b.t.ctx.fModoRT = true;
    b.clear();
    // A closing parenthesis would end the text field early, so the code is refused with 310.
    EXPECT_EQ(open(b, "AB)12"), 310);

    // Barcodes print at the close, once; an unknown type is not sent.
    b.t.ctx.cfg.CfgWrStatoRT = 1;
    b.clear();
    open(b);
    // The call only queues the barcode; its body goes out just before =c at the close. Its text
    // keeps its case, unlike descriptions, since a QR address must stay as given.
    b.reg.InviaBarcodeEx("QR", 10, true, "http://x");
    b.reg.InviaBarcodeEx("PDF417", 10, true, "Z");
    EXPECT_EQ(b.reg.InviaBarcodeEx("EAN13", 10, true, "12)3"), 310);
    EXPECT_EQ(b.reg.InviaChiusuraScontrino(0), 0);
    EXPECT_EQ(b.sent(), (Bodies{"=C1", "=" + Q + "/$11/(http://x)", "=c", "<</?7", "<</?s"}));
    // The line is a closure number and a receipt number of four digits each. The counter answers
    // 0041, the last closure done, as the closure test writes it; this receipt belongs to the one
    // after, so 0042 is written.
    EXPECT_EQ(b.lastSco(), "00420123\r\n");
    // The queue must be empty after the close, or the next receipt would print the same codes
    // again.
    EXPECT_TRUE(b.driver().ListaBarcode().empty());

    // A failed counter query leaves the placeholder line.
    b.clear();
    // Only the second of the two counter queries fails, yet the whole line is zeros: a half-known
    // pair is not written.
    b.locked([&] { b.engine.on("</?s", PrintfAnswer::error('N'), 1); return 0; });
    b.reg.InviaChiusuraScontrino(0);
    EXPECT_EQ(b.lastSco(), "00000000\r\n");
}

TEST(RchPrintf, TaxCodeTextsAndHeader) {
    RchBench b(34);
    EXPECT_EQ(b.reg.InviaCodiceFiscale("RSSMRA80A01H501U"), 0);
    EXPECT_EQ(b.reg.InviaCodiceFiscale("A)B"), 310);
    // A blank text succeeds without sending a body, and the refused tax code above sends none
    // either.
    EXPECT_EQ(b.reg.InviaTesto("  "), 0);
    EXPECT_EQ(b.sent(), (Bodies{"=" + Q + "/?C/(RSSMRA80A01H501U)"}));
    b.clear();
    // Eight lines are given and six are sent; the rest are dropped without an error. The writes
    // are enclosed by =C4 and =C1, which bring the key to programming and back.
    EXPECT_EQ(b.reg.InviaIntestazione({"a", "b", "c", "d", "e", "f", "g", "h"}), 0);
    EXPECT_EQ(b.sent(), (Bodies{"=C4", ">>/?H/$1/(A)", ">>/?H/$2/(B)", ">>/?H/$3/(C)", ">>/?H/$4/(D)", ">>/?H/$5/(E)",
                                ">>/?H/$6/(F)", "=C1"}));
    b.clear();
    // Both courtesy lines are written even when one is given, the second with an empty text.
    EXPECT_EQ(b.reg.InviaCourtesy({"grazie"}), 0);
    EXPECT_EQ(b.sent(), (Bodies{"=C4", ">>/?t/$1/(GRAZIE)", ">>/?t/$2/()", "=C1"}));
    b.clear();
    // Opening and closing a non-fiscal receipt send the same body, =o, so the record alone cannot
    // tell one from the other.
    b.reg.InviaAperturaScontrinoNF(0);
    b.reg.InviaChiusuraScontrinoNF(0);
    b.reg.InviaAperturaCassetto();
    b.reg.ClearDisplay();
    b.reg.InviaConferma();
    EXPECT_EQ(b.sent(), (Bodies{"=o", "=o", "=C86", "=K", "=T1"}));
}

TEST(RchPrintf, VoidsAndReturns) {
    RchBench b(34);
    b.t.ctx.cfg.CfgWrStatoRTOnVoid = true;
    // The arguments are receipt 12 and closure 5, and the body puts the closure first: [5/]12.
    // Without a serial number the driver closes the document, reads the counters and returns 1000,
    // not 0.
    EXPECT_EQ(b.reg.AnnullaDocumento(kData, 12, 5, eur(0), "", ""), 1000);
    EXPECT_EQ(b.sent(), (Bodies{"=k/&070524/[5/]12", "=c", "<</?7", "<</?s"}));
    b.clear();
    // With another register's serial number the body gains !0 and the number itself, nothing is
    // closed or queried afterwards, and the result is a plain 0.
    EXPECT_EQ(b.reg.AnnullaDocumento(kData, 12, 5, eur(0), "99MEX000001", ""), 0);
    EXPECT_EQ(b.sent(), (Bodies{"=k/&070524/!0/[5/]12/(99MEX000001)"}));

    struct Ref {
        const char* valore;
        std::int32_t result;
        Bodies bodies;
        bool annullo;
    };
    const Ref refs[] = {
        {"pos", 0, {"=k/&070524/!1"}, true},
        {"VR", 0, {"=k/&070524/!2"}, true},
        {"XX", 310, {}, false},
    };
    for (const Ref& r : refs) {
        SCOPED_TRACE(r.valore);
        b.clear();
        // Reset by hand so that the flag set by one case cannot pass for the result of the next.
        b.t.ctx.fAnnulloEseguito = false;
        EXPECT_EQ(b.driver().AnnullaDocumentoSpeciale(kData, r.valore, ""), r.result);
        EXPECT_EQ(b.sent(), r.bodies);
        EXPECT_EQ(b.t.ctx.fAnnulloEseguito, r.annullo);
    }
    b.clear();
    // The register's refusal, 1 at the link, comes back from this operation as 80. The script
    // serves one step only.
    b.locked([&] { b.engine.on("k/&", PrintfAnswer::error('G'), 1); return 0; });
    EXPECT_EQ(b.driver().AnnullaDocumentoSpeciale(kData, "ND", ""), 80);

    // A refused return leaves the next payment with its amount.
    b.clear();
    b.locked([&] { b.engine.on("r/&", PrintfAnswer::error('G'), 1); return 0; });
    EXPECT_EQ(b.driver().InviaAperturaPraticaReso(kData, 3, 4, ""), 1);
    EXPECT_FALSE(b.driver().fResoAperto());
    EXPECT_EQ(b.driver().InviaAperturaPraticaReso(kData, 3, 4, ""), 0);
    EXPECT_TRUE(b.driver().fResoAperto());
    // With the return open the amount of 5 is left out: the body is =T1 and not =T1/$500.
    pay(b, 5, "C");
    EXPECT_EQ(b.sent(), (Bodies{"=r/&070524/[4/]3", "=r/&070524/[4/]3", "=T1"}));

    b.t.ctx.fModoRT = false;
    EXPECT_EQ(b.driver().AnnullaDocumento(kData, 1, 1, eur(0), ""), 300);
}

TEST(RchPrintf, ClosureReportsJournalAndQueries) {
    // The state file must land in the same place whether or not the configured folder ends in a
    // slash.
    for (const char* folder : {"", "/"}) {
        RchBench b(34);
        b.t.ctx.cfg.CfgPath = b.t.exchangeDir + folder;
        EXPECT_EQ(b.reg.InviaChiusuraFiscale(), 0);
        EXPECT_EQ(b.sent(), (Bodies{"=C3", "=C10", "=C1", "<</?7"}));
        EXPECT_EQ(b.t.tmp.read("exchange/LASTCHIUSURA1.TXT"), "0041\r\n");
    }
    // A new bench has a folder of its own, so the missing file below proves that the refused
    // closure wrote none.
    RchBench b(34);
    b.locked([&] { b.engine.on("C10", PrintfAnswer::error('S'), 1); return 0; });
    EXPECT_EQ(b.reg.InviaChiusuraFiscale(), 1);
    EXPECT_FALSE(b.t.tmp.exists("exchange/LASTCHIUSURA1.TXT"));
    // A state file that cannot be written does not turn a done closure into a failure.
    b.clear();
    b.t.ctx.cfg.CfgPath = b.t.exchangeDir + "/missing/folder";
    EXPECT_EQ(b.reg.InviaChiusuraFiscale(), 0);

    b.clear();
    b.reg.InviaGiornaleIVA();
    b.reg.InviaRapportoTotali();
    // The period goes into one body, its first day after & and its last after [.
    b.reg.StampaDGFE(0, DateTime{2024, 1, 2}, DateTime{2024, 1, 31}, 0, 0);
    b.reg.RistampaScontrino(kData, 3);
    EXPECT_EQ(b.sent(), (Bodies{"=C2", "=C10", "=C2", "=C10", "=C1", "=C3", "=C451/$1/&020124/[310124", "=C1", "=C3",
                                "=C453/$1", "=C1"}));
    EXPECT_EQ(b.reg.Query("MAT"), "80ERT123456");
    EXPECT_EQ(b.reg.Query("LASTSCO"), "NUM: ERR NOT_SUPPORTED\r\nTOT: ERR NOT_SUPPORTED");
    // Query asks the register again even though the serial number was read just before, and it
    // reports a failure in its text, not as a code.
    b.locked([&] { b.engine.on("</?m", PrintfAnswer::of(Kind::Silence), 1); return 0; });
    EXPECT_EQ(b.reg.Query("MAT"), "MAT: ERR ERR NOT_SUPPORTED");
}

TEST(RchPrintf, ConnectionCheckAndRtProbe) {
    RchBench b(34, "", false);
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 0);
    // The first check also fetches what is still unknown, the serial number and then the RT state.
    EXPECT_EQ(b.sent(), (Bodies{"=K", "<</?m", "<</?i/*3"}));
    EXPECT_TRUE(b.t.ctx.fModoRT);
    EXPECT_EQ(b.driver().Matricola, "80ERT123456");
    b.clear();
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 0);
    EXPECT_EQ(b.sent(), (Bodies{"=K"}));  // the serial number is known now
    b.locked([&] { b.engine.serialAnswer = "abc"; return 0; });
    b.clear();
    // GetSerialNo does not reuse the number already in Matricola, or the changed answer would not
    // show here.
    EXPECT_EQ(b.reg.GetSerialNo(), "Ac");  // a short answer gives the parts that exist
}

TEST(RchPrintf, DepartmentProgramming) {
    RchBench b(34);
    struct Case {
        const char* name;
        std::vector<std::string> m;
        std::int32_t result;
        Bodies bodies;
    };
    // An item reads R<department>=<description>,<rate>,<index>. All rates go out before the first
    // department, in hundredths: 4 becomes *400 at index $1. Descriptions are padded to twelve
    // columns. An item with an error sends no body of its own.
    const Case cases[] = {
        {"two departments", {"R1=PANE,4,1", "R2=LATTE,10,2"}, 0,
         {"=C4", ">>/?V/$1/*400", ">>/?V/$2/*1000", ">R1/?A/*1/(PANE        )/&9999999/[0/]0",
          ">R2/?A/*2/(LATTE       )/&9999999/[0/]0", "=C1"}},
        {"tender with the second flags", {"T1=CONTANTI,C"}, 0, {"=C4", ">T1/?A/$0/&0/[1/(CONTANTI    )", "=C1"}},
        {"an empty rate", {"R3=VARIE,,2"}, 0, {"=C4", ">R3/?A/*2/(VARIE       )/&9999999/[0/]0", "=C1"}},
        {"department out of range", {"R11=X,1,1"}, 1, {"=C4", "=C1"}},
        {"another form", {"X1=A"}, 300, {"=C4", "=C1"}},
        {"two fields", {"R1=A,1"}, 5, {"=C4", "=C1"}},
        // Every way out puts the key back to R.
        {"no equals sign", {"R1"}, 1, {"=C4", "=C1"}},
        {"index beyond the table", {"R1=A,4,9"}, 1, {"=C4", "=C1"}},
        {"two-digit index within the table", {"R1=A,4,06"}, 0,
         {"=C4", ">>/?V/$6/*400", ">R1/?A/*06/(A           )/&9999999/[0/]0", "=C1"}},
        // Without a rate nothing is stored in the table: the register judges the index.
        {"index beyond the table without a rate", {"R3=VARIE,,9"}, 0,
         {"=C4", ">R3/?A/*9/(VARIE       )/&9999999/[0/]0", "=C1"}},
        // The index goes into the body as it stands: only digits may.
        {"index that is no number", {"R3=VARIE,,9/(X"}, 310, {"=C4", "=C1"}},
        {"index that is no number, with a rate", {"R3=VARIE,4,1/$5"}, 1, {"=C4", "=C1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        b.clear();
        EXPECT_EQ(b.reg.ImpostaReparti(c.m), c.result);
        EXPECT_EQ(b.sent(), c.bodies);
    }
}

// ---------------------------------------------------------------------------------------
// Model 41

TEST(RchPrintfEth, WhereItDiffersFromTheSerialModel) {
    RchBench b(RchBench::Tcp{}, "", false);
    b.locked([&] { b.engine.rtAnswer = "000"; return 0; });
    // With the mode unknown the opening has to probe; the answer 000 leaves it off, so no lottery
    // code follows.
    b.t.ctx.fModoRT = false;
    b.clear();
    // No key command; the RT probe before the lottery code, which RT mode alone gates.
    EXPECT_EQ(open(b, "AB12"), 0);
    EXPECT_EQ(b.sent(), (Bodies{"<</?i/*3"}));
    // The earlier negative answer is not remembered for good: the next opening probes again, and
    // 001 switches RT mode on before the code is considered.
    b.locked([&] { b.engine.rtAnswer = "001"; return 0; });
    b.clear();
    b.t.ctx.cfg.CfgWrStatoRT = 0;
    EXPECT_EQ(open(b, "AB12"), 0);
    EXPECT_EQ(b.sent(), (Bodies{"<</?i/*3", "=" + Q + "/?L/$1/(AB12    )"}));

    b.clear();
    row(b, 1, 1.5, 2, "Pane");
    // This model puts OMAGGIO before the description, where model 34 sends the description alone.
    b.reg.InviaRigaOmaggio();
    EXPECT_EQ(b.sent(), (Bodies{"=R2/$150/&1/(OMAGGIO PANE)"}));

    b.clear();
    // Measured on the fake clock, so a pause inside the closure would show as elapsed time however
    // fast the test runs.
    const std::int64_t before = b.t.clock.monotonic;
    EXPECT_EQ(b.reg.InviaChiusuraFiscale(), 0);
    EXPECT_LT(b.t.clock.monotonic - before, 1000);  // no pause before the key goes back
    EXPECT_EQ(b.sent(), (Bodies{"=C3", "=C10", "=C1", "<</?7"}));
    EXPECT_EQ(b.t.tmp.read("exchange/LASTCHIUSURA1.TXT"), "0041\r\n");
}

// ---------------------------------------------------------------------------------------
// Model 22

TEST(RchOnda, FramesRowsAndPayments) {
    RchBench b(22, "EXTEND_TOTAL=9\r\nTOTALIZZATORI=CONTANTE:1\r\n", false);
    // The cast to a reference throws if model 22 made any other driver, which fails the test here.
    auto& onda = dynamic_cast<RCH_ONDA&>(b.driver());
    EXPECT_EQ(onda.ExtendTotal(), 9);
    EXPECT_EQ(b.t.ctx.MaxTextLen, 20);
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 0);
    b.settle();
    b.locked([&] {
        // The first frame is the check's own K with sequence 1, so creating this model sends
        // nothing, unlike model 41 with its probe.
        EXPECT_EQ(b.engine.frames[0].raw, "\x02" "01003N=K 119\x03");
        for (const auto& f : b.engine.frames) EXPECT_TRUE(f.valid);
        return 0;
    });
    EXPECT_EQ(onda.Matricola, "eXRT-80123456");  // the whole answer

    // The connection check found RT mode; a register that has not told yet is asked at the opening.
    EXPECT_TRUE(b.t.ctx.fModoRT);
    b.t.ctx.fModoRT = false;
    b.clear();
    EXPECT_EQ(open(b, "AB12"), 0);
    row(b, 3, 1.5, 2, "Pane");
    row(b, -1, 1, 2, "");
    // Only the first tender is preceded by =S, after the held row; the further ones go out alone.
    EXPECT_EQ(pay(b, 12.3, "C"), 0);
    EXPECT_EQ(pay(b, 0, "A"), 0);
    EXPECT_EQ(pay(b, 0, "R"), 0);
    EXPECT_EQ(pay(b, 0, "CM"), 0);
    EXPECT_EQ(pay(b, 0, "", 7), 0);
    EXPECT_EQ(b.reg.InviaChiusuraScontrino(0), 0);
    EXPECT_EQ(b.sent(), (Bodies{"=C1", "<</?i/*3", "=" + Q + "/?L/$1/(AB12    )", "=R2/$150/*3/(PANE)", "=r",
                                "=R2/$100/*-1", "=S", "=T1/$1230", "=T4", "=T5", "=T0", "=T7"}));
    // Without GET_DATI_RT the close sends no body, asks for no counters and so leaves no state
    // file; the next test switches it on.
    EXPECT_EQ(b.lastSco(), "<none>");
}

TEST(RchOnda, NarrowTendersAndTheirOwnVoids) {
    // With a limit of 4 the tenders that had 4, 5 and 0 under a limit of 9 all fall back to 3. So
    // does the number 8, while 2 is within the limit and stands.
    RchBench b(22, "EXTEND_TOTAL=4\r\nGET_DATI_RT=1\r\nTOTALIZZATORI=CONTANTE:1\r\n");
    for (const char* type : {"A", "R", "CM"}) pay(b, 0, type);
    pay(b, 0, "", 8);
    pay(b, 0, "", 2);
    pay(b, 0, "B");
    EXPECT_EQ(b.sent(), (Bodies{"=T3", "=T3", "=T3", "=T3", "=T2", "=T3"}));

    b.clear();
    EXPECT_EQ(b.reg.InviaChiusuraScontrino(0), 0);
    EXPECT_EQ(b.sent(), (Bodies{"<</?7", "<</?s"}));
    // The closure number is written as 0041 here, where model 34 writes 0042.
    EXPECT_EQ(b.lastSco(), "00410123\r\n");

    b.clear();
    // A foreign serial number is refused before anything is sent, with 300 for a void and 80 for a
    // return; model 34 sends such a void.
    EXPECT_EQ(b.reg.AnnullaDocumento(kData, 12, 5, eur(0), "OTHER", ""), 300);
    EXPECT_EQ(b.reg.AnnullaDocumento(kData, 12, 5, eur(0), "", ""), 1000);
    EXPECT_EQ(b.reg.InviaAperturaPraticaReso(kData, 12, 5, "OTHER", ""), 80);
    EXPECT_EQ(b.reg.InviaAperturaPraticaReso(kData, 12, 5, "", ""), 0);
    EXPECT_EQ(b.reg.InviaAperturaCassetto(), 0);
    EXPECT_EQ(b.reg.InviaChiusuraFiscale(), 0);
    // These operations do not exist on this model: each returns 300 and adds nothing to the bodies
    // checked below.
    for (std::int32_t r : {b.reg.InviaAperturaScontrinoNF(0), b.reg.InviaChiusuraScontrinoNF(0),
                           b.reg.RistampaScontrino(kData, 1), b.reg.InviaBarcodeEx("EAN13", 1, true, "1")})
        EXPECT_EQ(r, 300);
    EXPECT_EQ(b.sent(), (Bodies{"=k/&070524/[5/]12", "=C1", "=r/&070524/[5/]12", "=C1", "=C86", "=C3", "=C10",
                                "=C1"}));
}

}  // namespace
}  // namespace q2
