/*
 * Tests how receipt lines are split and unquoted, and how a whole receipt file is accepted or
 * refused before printing. The tests of the check work on a fresh TestContext: they set the
 * options and the expected dialog, write the receipt file, normally open it, and then call
 * VerificaSintassiScontrino. They then compare the result with MsgRisultato, the dialogs shown,
 * the calls made to the register or the flags left behind. The large table from checkCases passes
 * through runCheckCase, while the later tests build their own small tables for what that table
 * does not look at.
 */
#include "core/receipt_check.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/cp1252.h"
#include "platform/types.h"
#include "support/test_context.h"

namespace q2 {
namespace {

using test::TestContext;
using Lines = std::vector<std::string>;

// ---------------------------------------------------------------- Split2, TogliVirgolette

struct SplitCase {
    std::string line;
    Lines elements;
};

TEST(Split2, SplitsAtCommasOutsideQuotesAndCleansElements) {
    // A comma inside quotes does not split, even when the quotes stand in the middle of an
    // element, as in x"a,b"y. An enclosing pair is removed and doubled quotes inside it become
    // single, but an element that begins with two quotes, like ""abc"", stays as it is. Blanks
    // around an element are dropped and tabs are kept. An unclosed quote takes the rest of the
    // line and remains in the element.
    const SplitCase cases[] = {
        {"R", {"R"}},
        {"", {""}},
        {" a , b ", {"a", "b"}},
        {R"(a, "b,c" ,d)", {"a", "b,c", "d"}},
        {R"(D,"x ""y""")", {"D", R"(x "y")"}},
        {R"(D,"a""b")", {"D", R"(a"b)"}},
        {R"(""abc"",d)", {R"(""abc"")", "d"}},
        {R"("",x)", {R"("")", "x"}},
        {"a,b,", {"a", "b", ""}},
        {"a,,b", {"a", "", "b"}},
        {R"(a,"b,c)", {"a", R"("b,c)"}},
        {R"(a,"b,c,")", {"a", "b,c,"}},
        {R"(x"a,b"y,z)", {R"(x"a,b"y)", "z"}},
        {"R,1,1,\tPANE\t,R1", {"R", "1", "1", "\tPANE\t", "R1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Split2(c.line), c.elements);
    }
}

TEST(Split2, LastFieldOfASingleQuoteCannotBeSplit) {
    // The rule concerns a last field that is one quote once its blanks are gone. Callers of Split2
    // have to reckon with this error: the check of a T line turns it into its own refusal, while
    // for R and D lines it ends in the unexpected-error dialog.
    for (const std::string line : {R"(a,")", R"(T,10,  "  )", R"(")"}) {
        SCOPED_TRACE(line);
        EXPECT_THROW(Split2(line), RunError);
    }
}

TEST(TogliVirgolette, PadsPlainTextAndUnpairsQuotedText) {
    // Plain text is trimmed and then gets exactly one blank on each side. Text with a quote at
    // both ends keeps those quotes, gets no blanks and has its inner doubled quotes halved. A
    // quote at one end only makes the text plain, so it is padded, but a lone quote comes back
    // unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"PANE", " PANE "},
        {"  PANE  ", " PANE "},
        {"", "  "},
        {R"("PANE")", R"("PANE")"},
        {R"(  "x ""y"""  )", R"("x "y"")"},
        {R"("a)", R"( "a )"},
        {R"(a")", R"( a" )"},
        {R"(")", R"(")"},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(TogliVirgolette(in), out);
    }
}

// ---------------------------------------------------------------- VerificaSintassiScontrino

std::string joinCrLf(const Lines& lines) {
    std::string out;
    // The separator goes between lines and not after the last one, so the file ends without a line
    // break. The lines are written here as UTF-8 and cp turns them into the code page of the
    // receipt file, which matters for the § of display lines.
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\r\n" : "") + cp(lines[i]);
    return out;
}

// Expected both when a file holds too little and for many commands in the wrong place, such as O
// after text or a second query. This text alone therefore does not tell which rule refused the
// file.
const char* const kMancanoRighe = "Struttura file scontrino non corretta: mancano righe";
const char* const kApertura = "Comando di apertura scontrino in sequenza errata";
const char* const kRigaSeq = "Comando di stampa Riga in sequenza errata";
const char* const kTestoSeq = "Comando di stampa TESTO LIBERO in sequenza errata";
const char* const kChiusuraSeq = "Comando di chiusura scontrino in sequenza errata";
const char* const kNonAmmessa = "Funzione non ammessa";
const char* const kMancaCampo = "Riga in formato non corretto (manca campo)";
const char* const kReparto = "Riga in formato non corretto (campo reparto errato)";
const char* const kTotaleNonValido = "Riga Totale non valida (totalizzatore non previsto)";
// The leading blank belongs to the text, because it is appended directly to an error's description
// in the dialog.
const char* const kInatteso = " analizzando la struttura del file dello scontrino";

// The defaults describe a register in RT mode with the lenient settings off, so a case names only
// what it changes.
struct Options {
    bool rt = true;
    bool dontClose = false;
    bool allow0 = false;
    std::string enableRows;  // ENABLE_ROWS_ON_VOID; empty: not stored
};

struct CheckCase {
    // The name is the trace label, so it is what identifies a failing row of the table.
    std::string name;
    Lines lines;
    bool accepted;
    std::string message;  // UTF-8; empty when accepted
    std::string badLine;  // line form: the refused line; empty: plain form
    Options opt;
};

// The three builders fill CheckCase by position, so a change in the order of its fields has to be
// carried into each of them.
CheckCase ok(std::string name, Lines lines, Options opt = {}) { return {std::move(name), std::move(lines), true, "", "", opt}; }
CheckCase plain(std::string name, Lines lines, std::string msg, Options opt = {}) {
    return {std::move(name), std::move(lines), false, std::move(msg), "", opt};
}
// The refused line is the last one of the file unless named.
CheckCase lineForm(std::string name, Lines lines, std::string msg, Options opt = {}, std::string bad = {}) {
    // The check reports the line after trimming, so the expected one is trimmed as well. The list
    // must hold at least one line, since an empty one has no last element.
    if (bad.empty()) bad = trim(lines.back());
    return {std::move(name), std::move(lines), false, std::move(msg), std::move(bad), opt};
}

// The sale sits in an otherwise complete receipt, so a refusal can only come from that line. As it
// is not the last line, a lineForm case built on this has to name it.
Lines inReceipt(const std::string& sale) { return {"N", sale, "T,0,CONTANTE", "-"}; }
// The payment comes last, so lineForm names it without help. A case that should be accepted still
// has to add the closing line.
Lines withPayment(const std::string& payment) { return {"N", "R,1,10,x,R1", payment}; }

std::vector<CheckCase> checkCases() {
    Options dontClose;
    dontClose.dontClose = true;
    Options allow0;
    allow0.allow0 = true;
    Options rtOff;
    rtOff.rt = false;
    Options rowsOnVoid;
    rowsOnVoid.enableRows = "1";
    Options noRowsOnVoid;
    noRowsOnVoid.enableRows = "0";

    std::vector<CheckCase> c = {
        // Files with nothing to do, display lines, blocks.
        plain("empty file", {}, kMancanoRighe),
        ok("empty file with DONT_CLOSE", {}, dontClose),
        plain("only ignored lines", {"   ", "r,1,1,x,R1", "hello", "#,1"}, kMancanoRighe),
        ok("display lines only", {"§,1,CIAO", "§,2,RIGA UNO,RIGA DUE"}),
        ok("courtesy block: following lines are data", {"&", "R,abc", "-", "?"}),
        ok("department block", {"$", "1,IVA 22"}),
        ok("header block", {"I", "NEGOZIO"}),

        // Documents.
        ok("receipt with payment", {"N", "R,1,1.50,PANE,R1", "T,0,CONTANTE", "-"}),
        plain("close right after a sale", {"N", "R,1,1.50,PANE,R1", "-"}, kChiusuraSeq),
        plain("close right after a subtotal", {"N", "R,1,1.50,PANE,R1", "S", "-"}, kChiusuraSeq),
        ok("text document", {"N", "D,testo", "-"}),
        ok("lower-case kind and a line of spaces are ignored", {"N", "r,1,1,x,R1", "     ", "D,testo", "-"}),
        ok("lines are trimmed", {"  N  ", "  R,1,1,x,R1", "T,0,CONTANTE  ", " - "}),
        ok("full receipt", {"§,1,TOTALE", "N,,LOTTERIA", "P,12345678901", "D,intestazione", "B,EAN13,80,1,800",
                            "R,1,2,x,R1", "O", "R,2,3,y,R2,-1", "U,1", "V,1", "S,-10%", "D,nota", "Q,1",
                            "T,5,BANCOMAT", "T,0,CONTANTE", "^,GRAZIE", "^,ARRIVEDERCI", "-", "§,1,ARRIVEDERCI"}),
        ok("gift after a sale", {"N", "R,1,1,x,R1", "O", "T,0,CONTANTE", "-"}),
        ok("display lines then a receipt", {"§,1,x", "R,1,1,x,R1", "T,0,CONTANTE", "-"}),
        ok("service commands in a row", {"Y", "X", "A", "C", "M", "@,1", "!", "-"}),
        ok("query first", {"?,MAT,LASTSCO"}),
        ok("short void among service commands", {"@,1", "*,01/02/2024"}),
        ok("four-element void with a short field 3 among service commands", {"@,1", "*,01/02/2024,12,5"}),

        // Sequence errors, one per message.
        plain("drawer inside a receipt", {"N", "X"}, "Comando di apertura cassetto in sequenza errata"),
        plain("VAT report inside a receipt", {"N", "A"}, "Comando di stampa aliquote IVA in sequenza errata"),
        plain("fiscal closure inside a receipt", {"N", "C"}, "Comando di chiusura fiscale in sequenza errata"),
        plain("totals report inside a receipt", {"N", "M"}, "Comando di stampa Totali in sequenza errata"),
        plain("second open", {"N", "R,1,1,x,R1", "T,0,CONTANTE", "-", "N"}, kApertura),
        plain("return after a service command", {"@,1", "/,01/02/2024,REF"}, kApertura),
        plain("five-element void after a service command", {"@,1", "*,01/02/2024,12,5,3.50"}, kApertura),
        plain("customer code without a document", {"P,12345678901"},
              "Comando di stampa Partita IVA (scontrino parlante) in sequenza errata"),
        plain("text without a document", {"D,x"}, kTestoSeq),
        plain("barcode after payment", {"N", "R,1,1,x,R1", "T,0,CONTANTE", "B,EAN13,80,1,800"}, kTestoSeq),
        plain("sale without a document", {"R,1,1,x,R1"}, kRigaSeq),
        plain("gift after text", {"N", "D,x", "O"}, kMancanoRighe),
        plain("gift after display lines", {"§,1,x", "O"}, kMancanoRighe),
        plain("voucher without a document", {"U,1"}, kMancanoRighe),
        plain("subtotal without a document", {"S"}, "Comando di stampa Subtotale in sequenza errata"),
        plain("payment without a document", {"T,1,CONTANTE"}, "Comando di stampa Totale in sequenza errata"),
        plain("discount to pay without a document", {"Q,1"}, kMancanoRighe),
        plain("closing text before payment", {"N", "R,1,1,x,R1", "^,GRAZIE"}, kTestoSeq),
        plain("close without a document", {"-"}, kChiusuraSeq),
        plain("reprint inside a receipt", {"N", "2"}, kMancanoRighe),
        plain("reprint after a service command", {"C", "2"}, kMancanoRighe),
        plain("query after display lines", {"§,1,x", "?,MAT"}, kMancanoRighe),
        plain("second query", {"?,MAT", "?,LASTSCO"}, kMancanoRighe),
        plain("journal inside a receipt", {"N", "@,1"}, kMancanoRighe),
        plain("confirmation inside a receipt", {"N", "!"}, kMancanoRighe),
        plain("display clear inside a receipt", {"N", "Y"}, kMancanoRighe),
        plain("courtesy block inside a receipt", {"N", "&", "x"}, kMancanoRighe),
        plain("department block inside a receipt", {"N", "$"}, kMancanoRighe),
        plain("header block inside a receipt", {"N", "I"}, kMancanoRighe),
        plain("receipt without close", {"N", "R,1,1,x,R1", "T,0,CONTANTE"}, kMancanoRighe),

        // DONT_CLOSE.
        ok("close without a document, DONT_CLOSE", {"-"}, dontClose),
        ok("close right after a sale, DONT_CLOSE", {"N", "R,1,1,x,R1", "-"}, dontClose),
        ok("receipt left open, DONT_CLOSE", {"N", "R,1,1,x,R1"}, dontClose),

        // Sale lines.
        lineForm("price 0", inReceipt("R,1,0,x,R1"), "Riga in formato non corretto (campo prezzo errato)", {}, "R,1,0,x,R1"),
        ok("price 0 with ALLOW_0_PRICE", inReceipt("R,1,0,x,R1"), allow0),
        ok("negative price", inReceipt("R,1,-2,x,R1")),
        lineForm("quantity without a number", inReceipt("R,abc,2,x,R1"),
                 "Riga in formato non corretto (campo quantità errato)", {}, "R,abc,2,x,R1"),
        lineForm("negative quantity in RT mode", inReceipt("R,-1,2,x,R1"), kNonAmmessa, {}, "R,-1,2,x,R1"),
        ok("negative quantity outside RT mode", inReceipt("R,-1,2,x,R1"), rtOff),
        lineForm("sale line of four elements", inReceipt("R,1,2,x"), kMancaCampo, {}, "R,1,2,x"),
        ok("description with a quoted comma", inReceipt(R"(R,1,1,"PANE, BURRO",R1)")),
        lineForm("description with a bare comma", inReceipt("R,1,1,PANE, BURRO,R1"), kReparto, {},
                 "R,1,1,PANE, BURRO,R1"),
    };

    // The department number is rounded, halves to even, before it is compared with 1 to 12. R12.5
    // becomes 12 and R0.6 becomes 1, so both pass.
    for (const char* dept : {"R1", "R7", "R12", "R12.5", "R0.6"})
        c.push_back(ok(std::string("department ") + dept, inReceipt(std::string("R,1,1,x,") + dept)));
    // By the same rounding R12.6 becomes 13 and R0.5 becomes 0, so both fall outside. The capital
    // R is required.
    for (const char* dept : {"R0", "R13", "r1", "1", "R12.6", "R", "R0.5", "R-1", "RX"}) {
        const std::string line = std::string("R,1,1,x,") + dept;
        c.push_back(lineForm(std::string("department ") + dept, inReceipt(line), kReparto, {}, line));
    }

    struct Discount {
        const char* field;
        // nullptr means that the discount is accepted.
        const char* refusal;
    };
    // The line is worth 2 x 5 = 10, so -10 brings it to zero and -11 goes past it. Percentages
    // stop at -100 in the same way, while the surcharges 3 and 150% are not held to the value of
    // the line.
    const Discount discounts[] = {
        {"-10", nullptr},
        {"-11", "Riga in formato non corretto (campo sconto assoluto errato)"},
        {"-100%", nullptr},
        {"-101%", "Riga in formato non corretto (campo sconto % errato)"},
        {"150%", nullptr},
        {"3", nullptr},
        {"", nullptr},
    };
    for (const auto& d : discounts) {
        const std::string line = std::string("R,2,5,x,R1,") + d.field;
        const std::string name = std::string("discount '") + d.field + "' on 2 x 5";
        c.push_back(d.refusal ? lineForm(name, inReceipt(line), d.refusal, {}, line) : ok(name, inReceipt(line)));
    }

    // Subtotals.
    const char* kSubtotale = "Riga subtotale in formato non corretto (campo sconto % errato)";
    // A subtotal discount takes at most the whole amount of the lines before it, as a sale
    // line's discount takes at most the line.
    const char* kSubtotaleAssoluto = "Riga subtotale in formato non corretto (campo sconto assoluto errato)";
    // The only sale is worth 5, so -5 takes all of it. A surcharge may exceed the amount, as 500
    // does.
    for (const char* s : {"S", "S,150%", "S,100%,x", "S,-100%", "S,-5", "S,-4.99", "S,500,x"})
        c.push_back(ok(std::string("subtotal ") + s, {"N", "R,1,5,x,R1", s, "T,0,CONTANTE", "-"}));
    // A third element changes the limit for percentage surcharges: "S,150%" passes but "S,150%,x"
    // does not. Discounts stop at 100% either way. The fraction counts, because -100.5 rounded to
    // even would be -100 and would pass.
    for (const char* s : {"S,150%,x", "S,-150%,x", "S,-150%", "S,-100.5%"})
        c.push_back(lineForm(std::string("subtotal ") + s, {"N", "R,1,5,x,R1", s, "T,0,CONTANTE", "-"}, kSubtotale, {}, s));
    // -5.01 is one hundredth more than the 5 sold. The third element makes no difference for an
    // amount.
    for (const char* s : {"S,-20", "S,-5.01", "S,-20,x"})
        c.push_back(lineForm(std::string("subtotal ") + s, {"N", "R,1,5,x,R1", s, "T,0,CONTANTE", "-"},
                             kSubtotaleAssoluto, {}, s));
    // The amount counts every line's own discount and every earlier subtotal's.
    c.push_back(ok("subtotal discount of the whole amount after earlier ones",
                   {"N", "R,2,5,x,R1", "R,1,4,y,R2,-1", "R,1,2,z,R3,50%", "S,-50%", "S,-7", "T,0,CONTANTE", "-"}));
    // The sales give 10 and 4 - 1 = 3, together 13. The first subtotal halves this to 6.50, so a
    // further discount of 6.51 is one hundredth too much.
    c.push_back(lineForm("subtotal discount beyond the amount after earlier ones",
                         {"N", "R,2,5,x,R1", "R,1,4,y,R2,-1", "S,-50%", "S,-6.51", "T,0,CONTANTE", "-"},
                         kSubtotaleAssoluto, {}, "S,-6.51"));

    // Payments.
    const char* kZeri = "In uno scontrino non possono esistere più totali a zero";
    c.push_back(lineForm("second zero payment", {"N", "R,1,5,x,R1", "T,0,CONTANTE", "T,0,BANCOMAT", "-"}, kZeri, {},
                         "T,0,BANCOMAT"));
    // Neither "abc" nor a missing amount is an error in itself. Both read as 0, so the second of
    // them breaks the rule of a single zero payment.
    c.push_back(lineForm("amount without a number counts as 0",
                         {"N", "R,1,5,x,R1", "T,abc,CONTANTE", "T,,BANCOMAT", "-"}, kZeri, {}, "T,,BANCOMAT"));
    c.push_back(ok("several paid payments", {"N", "R,1,5,x,R1", "T,2,CONTANTE", "T,3,BANCOMAT", "-"}));
    // The payment type is compared without regard to case. A T followed by a number is accepted
    // for 5 and 99, and the list of refused types below shows 0 and 100 as just outside.
    for (const char* t : {"T,10,contante", "T,10,t5", "T,10,T99", "T,10,Cartacredito", "T,10,TR,3", "T,10,SN"}) {
        // Without the closing line the file would be refused for its missing end, although the
        // payment is good.
        Lines lines = withPayment(t);
        lines.push_back("-");
        c.push_back(ok(std::string("payment ") + t, lines));
    }
    c.push_back(lineForm("payment without amount field", withPayment("T"), "Riga Totale non corretta"));
    // Split2 raises an error for the lone quote, and the check answers it with the refusal for an
    // incorrect payment line.
    c.push_back(lineForm("payment that cannot be split", withPayment(R"(T,10,")"), "Riga Totale non corretta"));
    c.push_back(lineForm("payment without type", withPayment("T,10"), "Riga Totale non corretta (manca totalizzatore)"));
    // "T,10," has a third element, though an empty one, so it counts as an unknown type. "T,10"
    // has none and gets the message about the missing type instead.
    for (const char* t : {"T,10,T0", "T,10,T100", "T,10,XX", "T,10,T", "T,10,"})
        c.push_back(lineForm(std::string("payment ") + t, withPayment(t), kTotaleNonValido));

    // Barcodes and the customer's code.
    c.push_back(ok("barcode", {"N", "B,EAN13,80,1,8001234567890", "-"}));
    // The quoted comma does not split, so the line still has its five elements.
    c.push_back(ok("QR code with a quoted comma", {"N", R"(B,QR,80,0,"a,b")", "-"}));
    // One element fewer or more than five is refused, and so is a code kind in lower case or cut
    // short. These documents hold no sale and can therefore be closed without a payment.
    for (const char* b : {"B,ean13,80,1,800", "B,EAN13,80,1", "B,EAN13,80,1,800,x", "B,EAN,80,1,800"})
        c.push_back(lineForm(std::string("barcode ") + b, {"N", b, "-"}, kMancaCampo, {}, b));
    // Unlike a bad barcode, a bad customer code is reported in the plain form, without the line.
    c.push_back(plain("customer code of 10 characters", {"N", "P,1234567890", "R,1,1,x,R1", "T,0,CONTANTE", "-"},
                      "Riga stampa Partita IVA in scontrino parlante non corretta"));
    c.push_back(ok("customer code of 11 characters", {"N", "P,12345678901", "R,1,1,x,R1", "T,0,CONTANTE", "-"}));
    // After display lines a customer code can open the document itself, with no N before it.
    c.push_back(ok("customer code after display lines", {"§,1,x", "P,  12345678901  ", "D,x", "-"}));

    // Returns and voids outside RT mode are refused with the line: the goods of a return would
    // print as a sale, and a void would leave its document standing.
    c.push_back(lineForm("return outside RT mode, then a receipt",
                         {"/,01/02/2024,12,5", "N", "R,1,1,x,R1", "T,0,CONTANTE", "-"}, kNonAmmessa, rtOff,
                         "/,01/02/2024,12,5"));
    // The mode is judged before the fields. In RT mode the same bare "/" is refused for its
    // missing field.
    c.push_back(lineForm("return without fields outside RT mode", {"/", "N", "D,x", "-"}, kNonAmmessa, rtOff, "/"));
    c.push_back(lineForm("void outside RT mode, then a sale", {"*,01/02/2024,12,5", "R,1,1,x,R1"}, kNonAmmessa,
                         rtOff, "*,01/02/2024,12,5"));

    // Voids in RT mode.
    const std::string ownVoid = "*,01/02/2024,12,5,,99MEY000001";
    // The sixth element is the serial number of the register that issued the document. When it
    // matches this register's own number, the void is complete in itself and no sale may follow
    // it.
    c.push_back(plain("void of this register's document, then a sale", {ownVoid, "R,1,1,x,R1"}, kRigaSeq));
    // A stored 0 gives the same refusal as a setting that was never stored.
    c.push_back(plain("void of this register's document, setting 0", {ownVoid, "R,1,1,x,R1"}, kRigaSeq, noRowsOnVoid));
    c.push_back(ok("void of this register's document with ENABLE_ROWS_ON_VOID",
                   {ownVoid, "R,1,1,x,R1", "T,0,CONTANTE", "-"}, rowsOnVoid));
    // With another register's serial number, sales may follow even without ENABLE_ROWS_ON_VOID.
    c.push_back(ok("void of another register's document",
                   {"*,01/02/2024,12,5,,88XYZ000002", "R,1,1,x,R1", "T,0,CONTANTE", "-"}));
    // A seventh element does not stop the sixth from being compared.
    c.push_back(plain("seven-element void of this register's document",
                      {ownVoid + ",LOTTERIA", "R,1,1,x,R1"}, kRigaSeq));
    c.push_back(ok("void with text lines", {"*,01/02/2024,REF", "D,annullo", "-"}));
    // A void with just a date and a reference opens a document, so it needs lines and a close
    // after it unless DONT_CLOSE is set.
    c.push_back(plain("three-element void alone", {"*,01/02/2024,REF"}, kMancanoRighe));
    c.push_back(ok("three-element void alone, DONT_CLOSE", {"*,01/02/2024,REF"}, dontClose));
    // Eight characters in field 3 make this the kind of void that opens a document, and such a
    // void may not follow a service command.
    c.push_back(plain("void with an 8-character lottery code after a service command",
                      {"@,1", "*,01/02/2024,REF,ABCDEFGH"}, kApertura));
    // One character fewer and the void no longer opens a document, so it can stand alone.
    c.push_back(ok("void with a 7-character field 3 alone", {"*,01/02/2024,REF,ABCDEFG"}));

    // A lottery code longer than 8 characters is still the special void.
    c.push_back(plain("void with a 10-character lottery code after a service command",
                      {"@,1", "*,01/02/2024,REF,ABCDEFGHIJ"}, kApertura));
    c.push_back(plain("void with a 10-character lottery code alone", {"*,01/02/2024,REF,ABCDEFGHIJ"}, kMancanoRighe));
    // The special void accepts text lines but no sales, as this case and the text case after it
    // show together.
    c.push_back(plain("void with a 10-character lottery code, then a sale",
                      {"*,01/02/2024,REF,ABCDEFGHIJ", "R,1,1,x,R1"}, kRigaSeq));
    c.push_back(ok("void with a 10-character lottery code and text", {"*,01/02/2024,REF,ABCDEFGHIJ", "D,x", "-"}));

    // Lines the executor could not carry out are refused before anything is sent.
    c.push_back(lineForm("return without date", {"/"}, kMancaCampo));
    // The spaces around the line are dropped in the message, so the refused line is given here in
    // its trimmed form.
    c.push_back(lineForm("return with a date only", {"  /,01/02/2024  ", "R,1,1,x,R1"}, kMancaCampo, {},
                         "/,01/02/2024"));
    c.push_back(ok("return with a document reference", {"/,01/02/2024,REF", "R,1,1,x,R1", "T,0,CONTANTE", "-"}));
    // The line also lacks its fields, but the sequence is checked first and decides the message.
    c.push_back(plain("return out of sequence is a sequence error first", {"N", "/"}, kApertura));
    c.push_back(lineForm("display line without display number", {"§"}, kMancaCampo));
    c.push_back(lineForm("display line without display number inside a receipt", {"N", "§", "D,x", "-"},
                         kMancaCampo, {}, "§"));
    // A display line needs both its number and a text element. The text may be empty, so a
    // trailing comma is enough to make the line acceptable.
    c.push_back(lineForm("display line with its number only", {"§,1"}, kMancaCampo));
    c.push_back(ok("display line with an empty text", {"§,1,"}));
    c.push_back(lineForm("text line without text", {"N", "D"}, kMancaCampo));
    c.push_back(ok("text line with an empty text", {"N", "D,", "-"}));
    for (const char* k : {"Q", "U", "V"}) {
        // The files stop at the faulty line. It is refused before the missing payment and close
        // can matter.
        c.push_back(lineForm(std::string(k) + " without amount", {"N", "R,1,5,x,R1", k}, kMancaCampo));
        c.push_back(ok(std::string(k) + " with amount",
                       {"N", "R,1,5,x,R1", std::string(k) + ",1", "T,0,CONTANTE", "-"}));
    }
    return c;
}

void runCheckCase(const CheckCase& c) {
    SCOPED_TRACE(c.name);
    TestContext t;
    t.ctx.fModoRT = c.opt.rt;
    t.ctx.cfg.CfgDontClose = c.opt.dontClose;
    t.ctx.cfg.CfgAllow0Price = c.opt.allow0;
    // Writing nothing for an empty value keeps the unset setting apart from a stored 0.
    if (!c.opt.enableRows.empty()) t.settings.saveSetting(kSettingsApp, "CONFIG", "ENABLE_ROWS_ON_VOID", c.opt.enableRows);
    t.writeReceipt(joinCrLf(c.lines));
    t.openReceipt();

    std::string msg;
    if (!c.accepted) {
        // The expectation must be in place before the check runs, because the dialog is answered
        // during the call. The two outputs differ in form: the dialog puts the refused line on a
        // new line of its own, while MsgRisultato puts it in single quotes after a blank.
        if (c.badLine.empty()) {
            t.ui.expect(cp(c.message), IDOK);
            msg = c.message;
        } else {
            t.ui.expect(cp(c.message + "\r\n" + c.badLine), IDOK);
            msg = c.message + " '" + c.badLine + "'";
        }
    }

    EXPECT_EQ(VerificaSintassiScontrino(t.ctx), c.accepted);
    // The comparison is made in UTF-8 because the messages in the table are written so, for
    // example the one with "quantità". An accepted file must leave no message.
    EXPECT_EQ(toUtf8(t.ctx.MsgRisultato), msg);
    // The return value does not show whether the refusal reached the user, so the expected dialog
    // must have been used up as well.
    EXPECT_TRUE(t.ui.allAnswered());
    // The check leaves the receipt file open whether it accepts or refuses it.
    EXPECT_TRUE(t.ctx.scontrino.isOpen());
}

TEST(VerificaSintassiScontrino, AcceptsOrRefusesReceiptFiles) {
    // The checks in runCheckCase do not stop on a failure, so one bad case does not hide the ones
    // after it.
    for (const auto& c : checkCases()) runCheckCase(c);
}

// A line the register cannot carry out and that changes what the customer pays or gets is
// refused by the check, naming the line, before anything of the receipt is sent; the same
// line on a register that can do it is accepted.
TEST(VerificaSintassiScontrino, RefusesWhatTheRegisterLacksBeforeAnythingIsSent) {
    struct Case {
        Funzione lack;
        Lines lines;
        std::string bad;  // empty: the lack does not matter to this file
        bool rt = true;
    };
    const std::string sale = "R,1,10,x,R1";
    // Several functions appear twice: once with a line that needs them, and once with a near
    // neighbour that does not. The sign and the % select the function, so "S,2.50" needs the
    // amount surcharge and "S,-2.50" does not. A bare "S" and "S,0" are no discount, and a blank
    // lottery code is no code. For voids and returns, a reference alone selects the special
    // function, while separate numbers select the ordinary one.
    const Case cases[] = {
        {Funzione::RigaOmaggio, {"N", sale, "O", "T,0,CONTANTE", "-"}, "O"},
        {Funzione::ScontoPagare, {"N", sale, "Q,1", "T,0,CONTANTE", "-"}, "Q,1"},
        {Funzione::BuonoMonouso, {"N", sale, "U,1", "T,0,CONTANTE", "-"}, "U,1"},
        {Funzione::StornoAcconto, {"N", sale, "V,1", "T,0,CONTANTE", "-"}, "V,1"},
        {Funzione::MaggiorazionePercentualeSubtotale, {"N", sale, "S,10%", "T,0,CONTANTE", "-"}, "S,10%"},
        {Funzione::MaggiorazionePercentualeSubtotale, {"N", sale, "S,2.50", "T,0,CONTANTE", "-"}, ""},
        {Funzione::MaggiorazioneImportoSubtotale, {"N", sale, "S,2.50", "T,0,CONTANTE", "-"}, "S,2.50"},
        {Funzione::MaggiorazioneImportoSubtotale, {"N", sale, "S,-2.50", "T,0,CONTANTE", "-"}, ""},
        {Funzione::MaggiorazionePercentualeRiga, {"N", "R,1,10,x,R1,5%", "T,0,CONTANTE", "-"}, "R,1,10,x,R1,5%"},
        {Funzione::MaggiorazionePercentualeRiga, {"N", "R,1,10,x,R1,1.50", "T,0,CONTANTE", "-"}, ""},
        {Funzione::MaggiorazioneImportoRiga, {"N", "R,1,10,x,R1,1.50", "T,0,CONTANTE", "-"}, "R,1,10,x,R1,1.50"},
        {Funzione::MaggiorazioneImportoRiga, {"N", "R,1,10,x,R1,-1.50", "T,0,CONTANTE", "-"}, ""},
        {Funzione::ScontoPercentualeSubtotale, {"N", sale, "S,-10%", "T,0,CONTANTE", "-"}, "S,-10%"},
        {Funzione::ScontoPercentualeSubtotale, {"N", "R,1,10,x,R1,-5%", "S,-1", "T,0,CONTANTE", "-"}, ""},
        {Funzione::ScontoImportoSubtotale, {"N", sale, "S,-1", "T,0,CONTANTE", "-"}, "S,-1"},
        {Funzione::ScontoImportoSubtotale, {"N", sale, "S", "S,0", "S,5%", "T,0,CONTANTE", "-"}, ""},
        {Funzione::CodiceLotteria, {"N,,ABCDEFGH", sale, "T,0,CONTANTE", "-"}, "N,,ABCDEFGH"},
        {Funzione::CodiceLotteria, {"N", sale, "T,0,CONTANTE", "-"}, ""},
        {Funzione::CodiceLotteria, {"N,, ", sale, "T,0,CONTANTE", "-"}, ""},
        // Without RT mode a lottery code means nothing and is passed over.
        {Funzione::CodiceLotteria, {"N,,ABCDEFGH", sale, "T,0,CONTANTE", "-"}, "", false},
        {Funzione::Annullo, {"*,01/02/2024,12,5"}, "*,01/02/2024,12,5"},
        {Funzione::Annullo, {"*,01/02/2024,12,5,,OTHER"}, "*,01/02/2024,12,5,,OTHER"},
        {Funzione::Annullo, {"*,01/02/2024,REF", "D,x", "-"}, ""},
        {Funzione::AnnulloSpeciale, {"*,01/02/2024,REF", "D,x", "-"}, "*,01/02/2024,REF"},
        {Funzione::AnnulloSpeciale, {"*,01/02/2024,REF,ABCDEFGH"}, "*,01/02/2024,REF,ABCDEFGH"},
        {Funzione::Reso, {"/,01/02/2024,12,5,MAT", sale, "T,0,CONTANTE", "-"}, "/,01/02/2024,12,5,MAT"},
        {Funzione::ResoSpeciale, {"/,01/02/2024,REF", sale, "T,0,CONTANTE", "-"}, "/,01/02/2024,REF"},
        {Funzione::Reso, {"/,01/02/2024,REF", sale, "T,0,CONTANTE", "-"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joinCrLf(c.lines));
        TestContext t;
        t.ctx.fModoRT = c.rt;
        // The lack must be set before the check, which asks about it while reading the lines.
        t.reg.lacks = {c.lack};
        t.writeReceipt(joinCrLf(c.lines));
        t.openReceipt();
        if (!c.bad.empty()) t.ui.expect("Funzione non supportata\r\n" + c.bad, IDOK);
        EXPECT_EQ(VerificaSintassiScontrino(t.ctx), c.bad.empty());
        EXPECT_EQ(t.ctx.MsgRisultato, c.bad.empty() ? "" : "Funzione non supportata '" + c.bad + "'");
        EXPECT_TRUE(t.ui.allAnswered());
        // A refusal must come before the register is called at all. The void with OTHER in its
        // sixth element shows this: it would normally lead to the serial number question, but the
        // missing function is found first.
        EXPECT_TRUE(t.reg.calls.empty() || c.bad.empty());
    }
}

TEST(VerificaSintassiScontrino, SerialNumberIsAskedOnlyForVoidsOfSixOrMoreElements) {
    struct Case {
        std::string line;
        std::size_t questions;
    };
    // The empty element between two commas counts, so "*,01/02/2024,12,5,,99MEY000001" has six
    // elements and asks once. With five elements or fewer there is no serial number to compare,
    // and no question.
    const Case cases[] = {
        {"*,01/02/2024,12,5,3.50", 0},
        {"*,01/02/2024,12,5,,99MEY000001", 1},
        {"*,01/02/2024,12,5,,99MEY000001,LOTTERIA", 1},
        {"*,01/02/2024,REF,ABCDEFGHIJ", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        TestContext t;
        // Some of these voids open a document that the one-line file never closes. DONT_CLOSE lets
        // them be accepted, so that only the number of questions differs.
        t.ctx.cfg.CfgDontClose = true;
        t.writeReceipt(c.line);
        t.openReceipt();
        EXPECT_TRUE(VerificaSintassiScontrino(t.ctx));
        EXPECT_EQ(t.reg.callsOf("GetSerialNo").size(), c.questions);
        EXPECT_EQ(t.reg.calls.size(), c.questions);  // nothing else reaches the register
    }
}

TEST(VerificaSintassiScontrino, ReturnLineSetsAndOpenLineClearsReturnInProgress) {
    struct Case {
        Lines lines;
        bool before, accepted, after;
    };
    // The flag starts at the opposite value where a change is expected. A drawer command clears it
    // just as an opening line does, and a return line refused for its missing field leaves it
    // unset.
    const Case cases[] = {
        {{"/,01/02/2024,REF", "R,1,1,x,R1", "T,0,CONTANTE", "-"}, false, true, true},
        {{"N", "D,x", "-"}, true, true, false},
        {{"X"}, true, true, false},
        {{"/,01/02/2024"}, false, false, false},  // refused before it is accepted
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.front());
        TestContext t;
        t.ctx.fResoInCorso = c.before;
        t.writeReceipt(joinCrLf(c.lines));
        t.openReceipt();
        if (!c.accepted) t.ui.expect("", IDOK);
        EXPECT_EQ(VerificaSintassiScontrino(t.ctx), c.accepted);
        EXPECT_EQ(t.ctx.fResoInCorso, c.after);
        EXPECT_TRUE(t.ui.allAnswered());
    }
}

// The unexpected-error path: the dialog reads "ERRORE ", the error's description and the
// check's own text.
struct UnexpectedCase {
    std::string name;
    // Each case writes its own file and opens it itself, so that one of them can leave it closed.
    std::function<void(TestContext&)> setup;
    std::string description;  // empty: whatever the failing service says
};

TEST(VerificaSintassiScontrino, UnexpectedErrorsEndTheCheck) {
    const UnexpectedCase cases[] = {
        {"receipt file not open", [](TestContext& t) { t.writeReceipt("N\r\nD,x\r\n-"); }, ""},
        {"sale line ending in a lone quote",
         [](TestContext& t) {
             // The lone quote in the last field makes Split2 fail. A payment line with the same
             // ending is refused with a message of its own, but a sale line ends up here.
             t.writeReceipt("N\r\nR,1,1,x,\"");
             t.openReceipt();
         },
         "Chiamata di routine o argomento non validi"},
        {"text line ending in a lone quote",
         [](TestContext& t) {
             t.writeReceipt("N\r\nD, \" ");
             t.openReceipt();
         },
         "Chiamata di routine o argomento non validi"},
        {"department beyond a 16-bit integer",
         [](TestContext& t) {
             // R13 is refused as a wrong department, but 40000 exceeds 32767 and already fails in
             // the conversion, so it takes the unexpected-error path.
             t.writeReceipt("N\r\nR,1,1,x,R40000");
             t.openReceipt();
         },
         ""},
        {"serial number question fails",
         [](TestContext& t) {
             // The six-element void makes the check ask for the serial number, and that call meets
             // this error.
             t.reg.errors["GetSerialNo"].push_back(RunError(errnum::DeviceIO, "Errore di I/O sul dispositivo"));
             t.writeReceipt("*,01/02/2024,12,5,,99MEY000001\r\nD,x\r\n-");
             t.openReceipt();
         },
         "Errore di I/O sul dispositivo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestContext t;
        c.setup(t);
        t.ui.expect(c.description.empty() ? std::string() : "ERRORE " + c.description + kInatteso, IDOK);
        EXPECT_FALSE(VerificaSintassiScontrino(t.ctx));
        // MsgRisultato holds only the check's own text. The description of the error appears in
        // the dialog alone.
        EXPECT_EQ(t.ctx.MsgRisultato, kInatteso);
        EXPECT_TRUE(t.ui.allAnswered());
        // Reading the last dialog of an empty list would be undefined, so this failure has to end
        // the test.
        ASSERT_FALSE(t.ui.shown.empty());
        const std::string& box = t.ui.shown.back().text;
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // a prefix. Together with the test of the ending it also covers the cases whose
        // description is left open.
        EXPECT_EQ(box.rfind("ERRORE ", 0), 0u) << box;
        EXPECT_TRUE(box.ends_with(kInatteso)) << box;
    }
}

TEST(VerificaSintassiScontrino, SetsTheStatusText) {
    TestContext t;
    std::vector<std::string> status;
    t.ctx.impostaStato = [&](const std::string& s) { status.push_back(s); };
    t.writeReceipt("X");
    t.openReceipt();
    EXPECT_TRUE(VerificaSintassiScontrino(t.ctx));
    // Comparing the whole list also shows that the status is set once and not changed again at the
    // end.
    EXPECT_EQ(status, std::vector<std::string>{"verifica sintattica file scontrino..."});
}

TEST(VerificaSintassiScontrino, TracesTheReceivedLinesWhenAsked) {
    struct Case {
        bool debugFile, debug, traced;
    };
    // Either switch alone leaves the log without the received lines.
    const Case cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "DEBUGFILESCONTRINO " << c.debugFile << ", tracing " << c.debug);
        TestContext t;
        t.ctx.cfg.CfgDebugFileScontrino = c.debugFile;
        t.ctx.CfgDebug = c.debug;
        // "zeta" is no known command and is ignored by the check, but it still has to appear in
        // the trace.
        t.writeReceipt(joinCrLf({"§,1,CIAO", "  zeta  ", "", "&", "RIGA CORTESIA"}));
        t.openReceipt();
        EXPECT_TRUE(VerificaSintassiScontrino(t.ctx));

        const std::string log = t.logText();
        const auto header = log.find("-----SCONTRINO RICEVUTO-----");
        EXPECT_EQ(header != std::string::npos, c.traced) << log;
        // Without a trace there are no positions to compare.
        if (!c.traced) continue;
        const auto display = log.find(cp("§,1,CIAO"));
        const auto zeta = log.find("zeta\r\n");
        const auto block = log.find("&\r\n");
        EXPECT_LT(header, display);
        // A text that is not found has the position npos, the largest value, so a missing display
        // line fails here because it cannot be smaller than anything.
        EXPECT_LT(display, zeta);
        EXPECT_LT(zeta, block);
        EXPECT_EQ(log.find("  zeta"), std::string::npos);  // traced after trimming
        EXPECT_EQ(log.find("RIGA CORTESIA"), std::string::npos);  // block data is not traced
    }
}

}  // namespace
}  // namespace q2
