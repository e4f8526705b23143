// The ELA 1.6 codec with no port: its frames byte for byte (the five-field rule, the sum
// modulo 65536, a field too long for a length character), the status a reply carries and
// what it means, and the texts of the command fields.
#include <string>

#include <gtest/gtest.h>

#include "drivers/olivetti_ela/ela16_protocol.h"
#include "drivers/olivetti_rt/field_frame.h"

namespace q2::ela16 {
namespace {

// The check digits are passed in by hand, so the expected frames do not depend on the codec's own
// sum. The sum covers the bytes between STX and the digits, written as four upper-case hex digits:
// "$1300" is 36+49+51+48+48 = 232, hence "00E8".
std::string framed(const std::string& body, const std::string& sum) { return "\x02" + body + sum + "\x03"; }

TEST(Ela16Protocol, FramesByteForByte) {
    // 223 is the longest field a frame can carry: the length character is 32 plus the length, and
    // 32+223 = 255 is the largest byte.
    const std::string z223(223, 'z');
    struct Case {
        const char* name;
        std::string comando;
        Campi campi;
        std::string expected;
    };
    // Each text follows its length character: "ABC" gets '#' (32+3) and the 50 z's get 'R'
    // (32+50). An empty field normally vanishes with its length character, but an empty third
    // field before a filled fourth stays as a blank (32+0), so that the fourth is not taken for
    // the third. In the last case the bytes add up to 110027; less 65536 that is 44491, or ADCB.
    const Case cases[] = {
        {"status request", "1300", {}, framed("$1300", "00E8")},
        {"text line", "112", {"ABC", "0", "1", "3"}, framed("#112#ABC!0!1!3", "0297")},
        {"empty text left out", "112", {"", "0", "1", "3"}, framed("#112!0!1!3", "01AE")},
        {"drawer", "912", {"1", "1"}, framed("#912!1!1", "0163")},
        {"payment", "1329", {"12.50", "CONTANTE"}, framed("$1329%12.50(CONTANTE", "0492")},
        {"rest of the receipt", "1329", {}, framed("$1329", "00F3")},
        {"third empty, fourth present: a lone length character", "1325", {"a", "b", "", "x", "y"},
         framed("$1325!a!b !x!y", "0347")},
        {"third and fourth empty: the fifth follows the second", "1325", {"a", "b", "", "", "y"},
         framed("$1325!a!b!y", "028E")},
        {"a sum above 32767 goes out", "112", {z223, std::string(50, 'z'), "1", "3"},
         framed("#112\xFF" + z223 + "R" + std::string(50, 'z') + "!1!3", "84C8")},
        {"a sum above 65535 keeps its last four digits", "112", {z223, z223, z223, z223},
         framed("#112" + ("\xFF" + z223) + ("\xFF" + z223) + ("\xFF" + z223) + ("\xFF" + z223), "ADCB")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A refused frame is std::nullopt, which equals no string, so a case that builds nothing
        // fails here as well.
        EXPECT_EQ(frame(c.comando, c.campi), c.expected);
    }
}

TEST(Ela16Protocol, AFieldTheFrameCannotCarryBuildsNoFrame) {
    // A length of 224 would need the character 32+224 = 256, one more than a byte holds.
    EXPECT_EQ(frame("112", {std::string(224, 'A'), "0", "1", "3"}), std::nullopt);
    // The limit holds for the second field too, and the whole frame is given up, not just the long
    // field.
    EXPECT_EQ(frame("1329", {"1,00", std::string(300, 'B')}), std::nullopt);
    // A frame's end inside a text would let the rest reach the register as a command.
    EXPECT_EQ(frame("112", {"A\x03\x02$1334", "0", "1", "3"}), std::nullopt);
    // A lone STX is refused even with no ETX before it.
    EXPECT_EQ(frame("112", {"\x02", "0", "1", "3"}), std::nullopt);
    // So would any other control byte: the register reads ACK, XON, XOFF and NAK as the line's.
    EXPECT_EQ(frame("112", {"\x06\x11\x13\x15", "0", "1", "3"}), std::nullopt);
    // Here the control byte is a tab in the second of five fields, so checking the first field
    // alone would not be enough.
    EXPECT_EQ(frame("1325", {"1,00", "PANE\t", "22,00", "1x1", "0"}), std::nullopt);
    // The other Olivetti frame keeps its own rules: a sum above 32767 is not framed.
    EXPECT_EQ(olivetti::serialFrame("#112\xFF" + std::string(223, 'z') + "R" + std::string(50, 'z') + "!1!3"),
              std::nullopt);
}

// The echo stops after the command, since the status and check digits that follow it differ from
// reply to reply. The length character is part of it: '$' for four digits, '#' for three.
TEST(Ela16Protocol, TheEchoAReplyMustStartWith) {
    EXPECT_EQ(ecoAtteso("1300"), "\x02$1300");
    EXPECT_EQ(ecoAtteso("112"), "\x02#112");
}

TEST(Ela16Protocol, TheStatusOfAReplyAndWhatItMeans) {
    struct Case {
        const char* name;
        std::string reply;
        std::string stato;
        std::int16_t numero;
        std::string messaggio;
        std::int32_t esito;
    };
    // The replies carry "0000" as their sum, which does not match their bodies, and the status is
    // still read: statoRisposta does not judge the sum. Statuses 10 and 12 count as success, with
    // no message and outcome 0. Status 999 gives outcome 2 and the other faults give 1. A number
    // too large for 16 bits stops at 32767, so it remains a fault instead of wrapping round to
    // some other status.
    const Case cases[] = {
        {"done", framed("$1325!0", "0000"), "0", 0, "", 0},
        {"done, empty status", framed("$1325 ", "0000"), "", 0, "", 0},
        {"no status field at all", framed("$1325", "0000"), "", 0, "", 0},
        {"paper near its end", framed("$1325\"10", "0000"), "10", 10, "", 0},
        {"paper near its end (12)", framed("$1325\"12", "0000"), "12", 12, "", 0},
        {"disconnected", framed("$1325!1", "0000"), "1", 1, "Periferica sconnessa", 1},
        {"cover open", framed("$1325!6", "0000"), "6", 6, "Coperchio aperto", 1},
        {"paper out", framed("$1325!7", "0000"), "7", 7, "Carta terminata o problema carta", 1},
        {"paper problem", framed("$1325\"17", "0000"), "17", 17, "Carta terminata o problema carta", 1},
        {"generic fault", framed("$1325!8", "0000"), "8", 8, "Anomalia generica", 1},
        {"key out of position", framed("$1325#999!x", "0000"), "999", 999, "Verificare posizione chiave!", 2},
        {"unlisted status", framed("$1325!9", "0000"), "9", 9, "Errore registratore di cassa", 1},
        {"negative status", framed("$1325\"-1", "0000"), "-1", -1, "Errore registratore di cassa", 1},
        {"status beyond 16 bits", framed("$1325%99999", "0000"), "99999", 32767, "Errore registratore di cassa", 1},
        // The reply ends at its first ETX: what follows it never becomes a field.
        {"bytes after the ETX", framed("$1325!7", "0000") + "\x02$1325!0", "7", 7,
         "Carta terminata o problema carta", 1},
        // A status field that runs into the check characters is cut at their start.
        {"status field running past the body", framed("$1325%7", "0000"), "7", 7,
         "Carta terminata o problema carta", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(statoRisposta(c.reply), c.stato);
        // This call and the two below take the table's values, not the result of the call before,
        // so a failure points at the one function that is wrong.
        EXPECT_EQ(numeroStato(c.stato), c.numero);
        EXPECT_EQ(messaggioStato(c.numero), c.messaggio);
        EXPECT_EQ(esitoStato(c.numero), c.esito);
    }
}

TEST(Ela16Protocol, FieldTexts) {
    EXPECT_EQ(importo(Currency::fromDouble(12.5)), "12,50");
    EXPECT_EQ(importo(Currency::fromDouble(-3)), "-3,00");
    // The half cent goes up: 0.125 gives 0,13, where rounding to even would give 0,12.
    EXPECT_EQ(importo(Currency::fromDouble(0.125)), "0,13");
    EXPECT_EQ(quantitaPrezzo(2, Currency::fromDouble(1.5)), "2x1,5");
    EXPECT_EQ(quantitaPrezzo(1, Currency::fromDouble(10)), "1x10");
    EXPECT_EQ(quantitaPrezzo(-1, Currency::fromDouble(3.2)), "-1x3,2");
    // The price keeps up to four decimals and drops trailing zeros, so 1.5 is written 1,5 and 10
    // has no comma at all.
    EXPECT_EQ(quantitaPrezzo(0.25f, Currency::fromDouble(1.2345)), "0,25x1,2345");
    // Percentages take a decimal point, unlike the amounts and quantities above, which take a
    // comma.
    EXPECT_EQ(percentuale(12.5f), "12.5%");
    EXPECT_EQ(percentuale(-10), "-10%");
    EXPECT_EQ(valoreBreve(Currency::fromDouble(2.5)), "2,5");
    EXPECT_EQ(valoreBreve(Currency::fromDouble(3)), "3");
    EXPECT_EQ(importoMemorizzato(Currency::fromDouble(12.75)), "12.75");
    EXPECT_EQ(importoMemorizzato(Currency::fromDouble(-3)), "-3");
    EXPECT_EQ(importoMemorizzato(Currency::fromDouble(0.1234)), "0.1234");
    EXPECT_EQ(importoMemorizzato(Currency{}), "0");
    // The line is 17 characters wide: five for the rate, the percent sign, then eleven for the
    // amount, both padded on the left.
    EXPECT_EQ(rigaAliquota(22, Currency::fromDouble(1234.5)), "22,00%    1234,50");
    EXPECT_EQ(rigaAliquota(4, Currency{}), " 4,00%       0,00");
    // Values too wide for their columns lose characters on the left, which keeps the width at 17:
    // 100,00 becomes 00,00 and 123456789,50 becomes 23456789,50.
    EXPECT_EQ(rigaAliquota(100, Currency::fromDouble(123456789.5)), "00,00%23456789,50");
}

TEST(Ela16Protocol, PaymentDescriptions) {
    struct Case {
        const char* type;
        std::int16_t number;
        const char* expected;
    };
    // The number does not override the letters C, N and B: C with 3 is still CONTANTE. With TR, CM
    // and the digit types the text agrees with the number: 2 ASSEGNO, 3 CARTA DI CREDITO, 4
    // BANCOMAT, 5 CREDITO, while 1 and 9 give CONTANTE.
    const Case cases[] = {
        {"C", 3, "CONTANTE"}, {"A", 0, "ASSEGNO"},          {"R", 0, "CARTA DI CREDITO"}, {"B", 2, "BANCOMAT"},
        {"N", 3, "CREDITO"},  {"TR", 3, "CARTA DI CREDITO"}, {"CM", 2, "ASSEGNO"},         {"4", 4, "BANCOMAT"},
        {"5", 5, "CREDITO"},  {"SN", 1, "CONTANTE"},         {"9", 9, "CONTANTE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.number));
        EXPECT_EQ(descrizionePagamento(c.type, c.number), c.expected);
    }
}

}  // namespace
}  // namespace q2::ela16
