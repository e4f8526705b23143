// The Epson serial frame and the command data records, byte for byte, with no port.
#include "drivers/epson/protocol.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "drivers/epson/epson_records.h"

namespace q2::epson {
namespace {

using namespace std::string_literals;

// Wraps a body that already ends in its two checksum digits, so the cases spell those digits out
// and do not take them from the code under test.
std::string framed(const std::string& body) { return STX + body + ETX; }
Currency eur(double v) { return Currency::fromDouble(v); }

TEST(EpsonProtocol, FramesCarrySequenceClassCommandDataAndChecksum) {
    // An empty `classe` puts the command right behind the "E", so "99E049" has no class digit,
    // while class "1" gives "01E1074".
    struct Case {
        std::int16_t sequence;
        const char* classe;
        const char* codice;
        std::string dati;
        std::string expected;
    };
    // The digits before "E" are the sequence padded to two places, 7 giving "07". In the case with
    // 300 z's the first ten characters add up to 519 and the z's to 36600; the sum 37119 ends in
    // 19, whereas a signed 16-bit total would have gone negative and given other digits.
    const Case cases[] = {
        // The connection check: the codes of 01E107401 add up to 467.
        {1, "1", "074", "01", framed("01E10740167")},
        // The classless opening step of a non-fiscal document goes "E" then "049".
        {99, "", "049", "01", framed("99E0490137")},
        {42, "3", "217", "01", framed("42E32170173")},
        {7, "1", "080", "01" + std::string(32, 'A') + "0001500000000250011",
         framed("07E108001" + std::string(32, 'A') + "000150000000025001177")},
        // Sums far beyond what 16 bits hold still give their last two digits.
        {5, "1", "064", "011" + std::string(300, 'z'), framed("05E1064011" + std::string(300, 'z') + "19")},
        {5, "1", "064", "011" + std::string(200, '\xFF'), framed("05E1064011" + std::string(200, '\xFF') + "19")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codice);
        EXPECT_EQ(buildFrame(c.sequence, c.classe, c.codice, c.dati), c.expected);
    }
    // The sum covers the text between STX and ETX without either byte, and the result is the
    // remainder as a number: 467 gives 67. Empty text adds up to 0.
    EXPECT_EQ(checksum("01E107401"), 67);
    EXPECT_EQ(checksum(""), 0);
}

TEST(EpsonProtocol, SequenceRunsFromOneToNinetyNine) {
    // The frame has two digits for the sequence, so 99 is followed by 1. The wrap skips 0, which
    // appears here just as a starting value that leads to 1.
    const std::pair<std::int16_t, std::int16_t> cases[] = {{0, 1}, {1, 2}, {98, 99}, {99, 1}};
    for (auto [from, to] : cases) EXPECT_EQ(nextSequence(from), to) << from;
}

TEST(EpsonProtocol, ReceptionIsClassifiedAndAckOrNakTakenOut) {
    // `left` is what `classify` leaves in the buffer it was given. An ACK or NAK goes out together
    // with the noise before it and what follows stays; a Frame or Nothing result leaves the buffer
    // whole, so more bytes can be added or the reply cut later.
    struct Case {
        const char* name;
        std::string buffer;
        Reception expected;
        std::string left;
    };
    // An ACK wins over an ETX that stands before it, as "z\x03\x06" shows. Literals such as "\x02"
    // "0100" are split because a hex escape would otherwise swallow the digits behind it, and the
    // one holding a NUL needs the s suffix to keep its length.
    const Case cases[] = {
        {"empty", "", Reception::Nothing, ""},
        {"ack", "\x06", Reception::Ack, ""},
        {"ack with the start of the reply", "\x06\x02" "0100", Reception::Ack, "\x02" "0100"},
        {"ack with the whole reply", "\x06\x02" "01\x03", Reception::Ack, "\x02" "01\x03"},
        {"nak", "\x15", Reception::Nak, ""},
        {"ack behind noise", "\xFF\x00z\x06"s, Reception::Ack, ""},
        {"nak behind noise", "zz\x15" "q", Reception::Nak, "q"},
        {"noise with an ETX before the ack", "z\x03\x06", Reception::Ack, ""},
        {"reply begun", "\x02" "0100", Reception::Nothing, "\x02" "0100"},
        {"reply complete", "\x02" "01\x03", Reception::Frame, "\x02" "01\x03"},
        {"reply after noise", "zz\x02" "01\x03", Reception::Frame, "zz\x02" "01\x03"},
        {"an ETX with no STX", "zz\x03", Reception::Frame, "zz\x03"},
        {"noise only", "zzz", Reception::Nothing, "zzz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // `classify` edits its argument, so it works on a copy of the constant table row.
        std::string buffer = c.buffer;
        EXPECT_EQ(classify(buffer), c.expected);
        EXPECT_EQ(buffer, c.left);
    }
}

TEST(EpsonProtocol, ReplyIsCutFromItsStxToTheFollowingEtx) {
    struct Case {
        std::string buffer;
        bool cut;
        std::string after;
    };
    // The cut keeps the STX and drops the ETX with whatever follows. An ETX ahead of the STX does
    // not end the reply: "\x03z\x02" "b\x03" yields "\x02" "b". Without an STX, or without an ETX
    // after it, the result is false and the buffer keeps its bytes for a later try.
    const Case cases[] = {
        {"xx\x02" "abc\x03yy", true, "\x02" "abc"},
        {"\x03z\x02" "b\x03", true, "\x02" "b"},
        {"abc\x03", false, "abc\x03"},
        {"\x02" "ab", false, "\x02" "ab"},
        {"\x02\x03", true, "\x02"},
    };
    for (const Case& c : cases) {
        std::string buffer = c.buffer;
        EXPECT_EQ(cutReply(buffer), c.cut);
        EXPECT_EQ(buffer, c.after);
    }
    // Positions count from 1 with the STX as character 1, so "ERR" takes 5 to 7 and the code
    // begins at 8. A field that runs past the end is shortened, "67" for six characters from 10,
    // and one that starts past the end is empty.
    const std::string reply = "\x02" "123ERR4567";
    EXPECT_TRUE(isErrorReply(reply));
    EXPECT_EQ(replyField(reply, 8, 2), "45");
    EXPECT_EQ(replyField(reply, 10, 6), "67");
    EXPECT_EQ(replyField(reply, 12, 2), "");
    EXPECT_FALSE(isErrorReply("\x02" "123ER"));
}

TEST(EpsonProtocol, ErrorCodesAreReadAtTheClassPosition) {
    struct Case {
        // Where the two code digits start, counted from 1 with the STX as the first character. The
        // same four characters give different codes: "0342" holds 03 at position 8 and 42 at
        // position 10.
        std::size_t position;
        std::string reply;  // STX, "000ERR", characters 8 to 11
        std::int32_t result;
        const char* message;
        bool traced;
        bool unlisted;
    };
    auto reply = [](const char* from8) { return "\x02" "000ERR"s + from8; };
    // Codes 01 and 02 carry a message yet give result 0, so a message alone does not mean failure.
    // `traced` and `unlisted` are separate flags: 09 and 10 are listed but not traced, while 42 is
    // unlisted and traced.
    const Case cases[] = {
        {8, reply("01xx"), 0, "Verificare carta", true, false},
        {8, reply("02xx"), 0, "Verificare carta", true, false},
        {8, reply("03xx"), 1, "Stampante Off-line", true, false},
        {8, reply("09xx"), 1, "Data non valida", false, false},
        {8, reply("10xx"), 1, "Data non valida", false, false},
        {8, reply("11xx"), 20, "Errore di sequenza", true, false},
        {8, reply("13xx"), 310, "Valore errato", true, false},
        {8, reply("14xx"), 300, "Macchina non ancora immatricolata", true, false},
        {8, reply("19xx"), 310, "Scritte non valide", true, false},
        // An unlisted code is named by the characters the class reads its codes from.
        {8, reply("4277"), 1, "Errore 42", true, true},
        {10, reply("0003"), 1, "Stampante Off-line", true, false},
        {10, reply("0342"), 1, "Errore 42", true, true},
        {10, reply("1111"), 20, "Errore di sequenza", true, false},
    };
    for (const Case& c : cases) {
        // Index 7 here counts from 0, so the label shows just the four characters behind "ERR".
        SCOPED_TRACE(c.reply.substr(7) + " at " + std::to_string(c.position));
        const ErrorOutcome e = decodeError(c.reply, c.position);
        EXPECT_EQ(e.result, c.result);
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(e.traced, c.traced);
        EXPECT_EQ(e.unlisted, c.unlisted);
    }
}

TEST(EpsonProtocol, LabelsAndDates) {
    // The amount is pushed to the right edge with blanks: 6 + 4 characters leave 2 blanks in 12.
    // When the two together fill or exceed the width they are joined with no blank, and neither is
    // cut, so 6 + 8 gives 14 characters.
    EXPECT_EQ(alignedRight("TOTALE", "9,00", 12), "TOTALE  9,00");
    EXPECT_EQ(alignedRight("TOTALE", "12345,00", 12), "TOTALE12345,00");
    EXPECT_EQ(alignedRight("TOTALE", "123,00", 12), "TOTALE123,00");

    // A number that is not negative gets a blank where the minus would stand, and trailing zeros
    // are dropped. The decimal separator is a point, unlike the comma in printed amounts.
    EXPECT_EQ(asSignedText(10.0f), " 10");
    EXPECT_EQ(asSignedText(12.5f), " 12.5");
    EXPECT_EQ(asSignedText(-3.0f), "-3");
    EXPECT_EQ(asSignedText(0.0f), " 0");
    EXPECT_EQ(asSignedText(eur(2.5)), " 2.5");
    EXPECT_EQ(asSignedText(eur(-1)), "-1");
    EXPECT_EQ(asSignedText(eur(0.125)), " 0.125");

    const DateTime d{2024, 5, 5, 10, 0, 0};
    EXPECT_EQ(dateDdMmYy(d), "050524");
    EXPECT_EQ(dateDdMmYyyy(d), "05052024");
    EXPECT_EQ(dateDdMmYyyy({2024, 2, 3}), "03022024");
}

TEST(EpsonRecords, SaleAndAdjustmentRecords) {
    // Description cut to MaxTextLen first, then fitted to the printer's width.
    EXPECT_EQ(recordVendita("ACQUA MINERALE NATURALE 1,5L", 25, 32, 1.5, eur(0.6), 1),
              "01" + fitted("ACQUA MINERALE NATURALE 1", 32) + "0001500" + "000000060" + "01" + "1");
    // After the description come quantity in thousandths (7 digits), price in cents (9),
    // department (2) and a closing "1". A quantity of 2 is thus 0002000 and department 12 ends the
    // record as "121".
    EXPECT_EQ(recordVendita("", 25, 25, 2, eur(0), 12), "01" + std::string(25, ' ') + "0002000000000000121");
    EXPECT_EQ(recordVendita("X", 0, 25, 1, eur(1), 1), "01" + std::string(25, ' ') + "0001000000000100011");
    // An empty optional is how a record reports a value its fixed field cannot hold. Quantity
    // 10000 would be 10000000 thousandths, one digit too many for seven.
    const std::optional<std::string> none;
    EXPECT_EQ(recordVendita("X", 25, 32, -1, eur(1), 1), none);         // a signed quantity
    EXPECT_EQ(recordVendita("X", 25, 32, 10000, eur(1), 1), none);      // eight digits
    EXPECT_EQ(recordVendita("X", 25, 32, 1, eur(10000000), 1), none);   // ten digits of cents
    EXPECT_EQ(recordVendita("X", 25, 32, 1, eur(1), 100), none);        // a three-digit department

    // The amount is given in cents, and the character after its nine digits is the caller's: '0'
    // for the discount, '6' for the surcharge. Department and "1" close the record.
    EXPECT_EQ(recordRettifica("Sconto  10%", 32, 100, '0', 3), "01" + fitted("Sconto  10%", 32) + "0000001000031");
    EXPECT_EQ(recordRettifica("Magg. 1,00", 25, 100, '6', 1), "01" + fitted("Magg. 1,00", 25) + "000000100601" "1");
    EXPECT_EQ(recordRettifica("x", 25, -5, '0', 1), none);

    // The label is padded to 20 characters and the amount to nine digits; the last argument is
    // appended as it is. The lottery code below is trimmed first, then padded to 16.
    EXPECT_EQ(recordPagamento("Ticket rest.", 700, "4031"), "01Ticket rest.        0000007004031");
    EXPECT_EQ(recordPagamento("X", -1, "1001"), none);
    EXPECT_EQ(recordLotteria("  AB12CD34 "), "01AB12CD34        0000");
    EXPECT_EQ(recordRigaRT(600, "01", 4), "01" + std::string(38, ' ') + "00000060001041");
    EXPECT_EQ(recordRigaRT(600, "01", -1), none);
}

TEST(EpsonRecords, DisplayCourtesyAndHeader) {
    const std::string display = datiDisplay("Chiusura fiscale", "in corso...");
    EXPECT_EQ(display, "012Chiusura fiscale    in corso...         01");
    EXPECT_EQ(display.size(), 45u);
    EXPECT_EQ(datiCortesia(std::string(50, 'c')), "01" + std::string(40, 'c'));
    EXPECT_EQ(datiCortesia(""), "01" + std::string(40, ' '));
    // Up to 27 characters the header line goes out unpadded, while 28 are filled up to 40. The
    // line number has two digits, so 100 is refused.
    EXPECT_EQ(datiIntestazione(1, std::string(27, 'h')), "01" + std::string(27, 'h'));
    EXPECT_EQ(datiIntestazione(12, std::string(28, 'h')), "12" + std::string(28, 'h') + std::string(12, ' '));
    EXPECT_EQ(datiIntestazione(100, "x"), std::nullopt);
}

TEST(EpsonRecords, VoidAndReturnAnnouncements) {
    const DateTime d{2024, 5, 5, 0, 0, 0};
    // Both document numbers take four digits, which makes 10000 and -2 unusable. The total of 42
    // characters is 7 for the prefix, 24 for the word, numbers and date with their blanks, and 11
    // for the serial number.
    const std::string v = *datiAnnullo(12, 34, d, "99MEY012345");
    EXPECT_EQ(v, "0140001VOID 0012 0034 05052024 99MEY012345");
    EXPECT_EQ(v.size(), 42u);
    EXPECT_EQ(datiReso(1, 2, d, ""), "0140101REFUND 0001 0002 05052024 ");
    EXPECT_EQ(datiAnnullo(10000, 1, d, "x"), std::nullopt);
    EXPECT_EQ(datiReso(1, -2, d, "x"), std::nullopt);
    EXPECT_EQ(datiAnnulloRiferimento(d, "ABCD"), "0140001VOID 0000 0000 05052024 ABCD       ");
    EXPECT_EQ(datiAnnulloRiferimento(d, "12345678901"), "0140001VOID 0000 0000 05052024 12345678901");
    // A reference is sent whole or not at all.
    EXPECT_EQ(datiAnnulloRiferimento(d, "123456789012"), std::nullopt);
}

TEST(EpsonRecords, Barcodes) {
    const std::string ean = "8001234567890";
    // The height takes three digits, 80 becoming 080 and 255 filling them, and the next digit is 2
    // or 0 for the flag. Type names must match in capitals: "ean13" is refused.
    const std::string data = *datiBarcodeRT("EAN13", 80, true, ean);
    EXPECT_EQ(data, "0190110802000" "02" + ean);
    EXPECT_EQ(data.size(), 28u);
    EXPECT_EQ(datiBarcodeRT("QR", 16, false, "hello"), "010011016030090hello");
    EXPECT_EQ(datiBarcodeRT("CODE128", 255, false, "12"), "0190112550000" "73{C12");
    EXPECT_EQ(datiBarcodeRT("CODE25", 80, false, "12"), std::nullopt);
    EXPECT_EQ(datiBarcodeRT("ean13", 80, false, "12"), std::nullopt);

    // This lookup knows CODE25 although the RT record above refuses it, so a digit here does not
    // mean that the RT record can be built.
    const std::pair<const char*, std::optional<char>> digitsOf[] = {
        {"EAN13", '2'}, {"EAN8", '3'}, {"CODE25", '5'}, {"CODE39", '4'}, {"UPCA", '0'},
        {"UPCE", '1'},  {"CODE128", std::nullopt},      {"QR", std::nullopt}, {"ean13", std::nullopt},
    };
    for (auto [type, digit] : digitsOf) EXPECT_EQ(cifraBarcode(type), digit) << type;
}

TEST(EpsonRecords, ProfilesOfThePrinterTypes) {
    struct Case {
        const char* model;
        bool opens085, sales;
        std::size_t width;
        SchemaSubtotale subtotal;
        bool surcharge073, closes087;
        const char* dgfe;
    };
    // "fp90" in small letters does not match "FP90" and gets the restricted profile: no sales and
    // no 085 opening.
    const Case cases[] = {
        {"FP90", true, true, 32, SchemaSubtotale::Record083, false, true, "103"},
        {"FP9X", true, true, 25, SchemaSubtotale::Record083, false, false, "103"},
        {"FP260", false, true, 25, SchemaSubtotale::Comandi024, true, false, "099"},
        {"fp90", false, false, 25, SchemaSubtotale::Comandi024, false, false, "099"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const Profilo p = profiloFP(c.model);
        EXPECT_EQ(p.modello, 25);
        EXPECT_EQ(p.posizioneCodiceErrore, 8u);
        EXPECT_EQ(p.apertura085, c.opens085);
        EXPECT_EQ(p.vendite, c.sales);
        // The description width is compared only for types that sell; the 25 in the "fp90" row is
        // not checked.
        if (c.sales) {
            EXPECT_EQ(p.larghezzaDescrizione, c.width);
        }
        EXPECT_EQ(p.subtotale, c.subtotal);
        EXPECT_EQ(p.maggiorazione073, c.surcharge073);
        EXPECT_EQ(p.chiusura087, c.closes087);
        EXPECT_STREQ(p.dgfeDateComando, c.dgfe);
        EXPECT_FALSE(p.rt);
    }
    const Profilo& rt = profiloRT();
    EXPECT_EQ(rt.modello, 46);
    // Positions 8 and 10 are the two that `decodeError` is tested with above: a profile with the
    // wrong one would read the code from the neighbouring digits.
    EXPECT_EQ(rt.posizioneCodiceErrore, 10u);
    EXPECT_TRUE(rt.rt && rt.apertura085 && rt.chiusura087 && rt.ristampa);
    EXPECT_STREQ(rt.ordineTotali[3], "N");
    EXPECT_STREQ(profiloFP("FP90").ordineTotali[3], "C");
}

}  // namespace
}  // namespace q2::epson
