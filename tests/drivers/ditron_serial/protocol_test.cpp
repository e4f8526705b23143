// The Ditron serial frame, the number keys and the reply reader, byte for byte.
#include "drivers/ditron_serial/protocol.h"

#include <string>

#include <gtest/gtest.h>

namespace q2::ditron {
namespace {

// Appending one char at a time keeps the zero bytes of the header, where a string literal passed
// as a C string would end at the first of them.
std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s += static_cast<char>(c);
    return s;
}

TEST(DitronFrame, IsBuiltByteForByte) {
    struct Case {
        int seq;
        std::string payload;
        std::string frame;
    };
    // The check byte is the XOR of sequence, payload and the closing 03h, with a doubled 10h
    // counted once. In the last row 10h ^ 41h ^ 11h ^ 45h ^ 45h ^ 31h ^ 03h gives 72h; counting
    // both sequence bytes would give 62h. The byte after 13h is the text's length plus 2, for the
    // 03h and 00h ahead of it: 6 for PANE, 2 for an empty text.
    const Case cases[] = {
        {1, "A" + bytes({0x25}), bytes({0x10, 0x02, 0x01, 0, 0, 0, 0x41, 0x25, 0x10, 0x03, 0x66})},
        {16, "A" + bytes({0x10, 0x45, 0x45, 0x31}),
         bytes({0x10, 0x02, 0x10, 0x10, 0, 0, 0, 0x41, 0x10, 0x10, 0x45, 0x45, 0x31, 0x10, 0x03, 0x73})},
        {1, "A" + bytes({0x01, 0x1B, 0x01, 0x0D, 0x05, 0x0A, 0x4C}),
         bytes({0x10, 0x02, 0x01, 0, 0, 0, 0x41, 0x01, 0x1B, 0x01, 0x0D, 0x05, 0x0A, 0x4C, 0x10, 0x03, 0x16})},
        {2, "A" + bytes({0x45}), bytes({0x10, 0x02, 0x02, 0, 0, 0, 0x41, 0x45, 0x10, 0x03, 0x05})},
        {1, "S", bytes({0x10, 0x02, 0x01, 0, 0, 0, 0x53, 0x10, 0x03, 0x51})},
        {2, "A" + bytes({0x13, 0x06, 0x03, 0x00}) + "PANE" + bytes({0x38}),
         bytes({0x10, 0x02, 0x02, 0, 0, 0, 0x41, 0x13, 0x06, 0x03, 0x00, 0x50, 0x41, 0x4E, 0x45, 0x38, 0x10, 0x03, 0x74})},
        {2, "A" + bytes({0x13, 0x02, 0x03, 0x00, 0x38}),
         bytes({0x10, 0x02, 0x02, 0, 0, 0, 0x41, 0x13, 0x02, 0x03, 0x00, 0x38, 0x10, 0x03, 0x6A})},
        {16, "A" + bytes({0x11, 0x45, 0x45, 0x31}),
         bytes({0x10, 0x02, 0x10, 0x10, 0, 0, 0, 0x41, 0x11, 0x45, 0x45, 0x31, 0x10, 0x03, 0x72})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CreaPacchetto(static_cast<std::uint8_t>(c.seq), c.payload), c.frame) << c.seq;
}

TEST(DitronFrame, SequenceRunsOneToTwoFiftyFiveThenZero) {
    std::int16_t n = 0;
    std::vector<int> seen;
    // Each result is fed back in, so seen[i] is the number of frame i + 1; 257 steps are what it
    // takes to pass the wrap to 0 and see 1 follow it.
    for (int i = 0; i < 257; ++i) seen.push_back(n = nextSequence(n));
    EXPECT_EQ(seen[0], 1);
    // The 16th number equals DLE, the first that has to be doubled in the frame.
    EXPECT_EQ(seen[15], 0x10);
    EXPECT_EQ(seen[255], 0);
    EXPECT_EQ(seen[256], 1);
}

TEST(DitronNumbers, AreKeyedDigitByDigit) {
    struct Case {
        double value;
        Formato f;
        std::string keys;
    };
    // Digits 1 to 9 are their own key codes, 0 is key 10 and the decimal separator is key 13. An
    // amount has two decimals and loses its sign, a quantity has three. The optional integer is
    // rounded first and gives no keys when that leaves zero: 0.3 gives none, 0.5 gives 1.
    const Case cases[] = {
        {1.5, Formato::Importo, bytes({1, 13, 5, 10})},
        {-30, Formato::Importo, bytes({3, 10, 13, 10, 10})},
        {2.5, Formato::Quantita, bytes({2, 13, 5, 10, 10})},
        {2, Formato::Intero, bytes({2})},
        {0, Formato::Intero, bytes({10})},
        {150, Formato::InteroOpzionale, bytes({1, 5, 10})},
        {0.3, Formato::InteroOpzionale, ""},
        {0.5, Formato::InteroOpzionale, bytes({1})},
        {100, Formato::Importo, bytes({1, 10, 10, 13, 10, 10})},
    };
    for (const Case& c : cases) EXPECT_EQ(tasti(c.value, c.f), c.keys) << c.value;
    // Comma and point give the same key, so the text may use either separator.
    EXPECT_EQ(DigitaNumero("12,50"), DigitaNumero("12.50"));
}

TEST(DitronReplies, AreCutWithTheirDoubledBytesUndone) {
    struct Case {
        const char* name;
        std::string buffer;
        std::optional<std::string> corpo;
        std::string left;
    };
    // The expected body keeps the DLE STX and the header but not the DLE ETX and check byte.
    // Without its end the same string doubles as the unfinished frame, which must stay in the
    // buffer.
    const std::string s = bytes({0x10, 0x02, 0x05, 0, 0, 0}) + "S" + bytes({0x00, 0x00});
    const std::string frame = s + bytes({0x10, 0x03, 0x44});
    const Case cases[] = {
        {"whole", frame, s, ""},
        {"garbage first", "xyz" + frame + "tail", s, ""},
        {"stray end first", bytes({0x10, 0x03}) + frame, s, ""},
        {"start only", s, std::nullopt, s},
        {"nothing framed", "abc", std::nullopt, ""},
        {"a trailing DLE stays", bytes({'a', 0x10}), std::nullopt, bytes({0x10})},
        {"doubled sequence",
         bytes({0x10, 0x02, 0x10, 0x10, 0, 0, 0}) + "S" + bytes({0x08, 0x0C, 0x10, 0x03, 0x00}),
         bytes({0x10, 0x02, 0x10, 0, 0, 0}) + "S" + bytes({0x08, 0x0C}), ""},
        {"broken off by a new start", bytes({0x10, 0x02, 0x01, 0}) + frame, s, ""},
    };
    for (const Case& c : cases) {
        // The reader takes what it consumes out of the string it is given, so each case works on a
        // copy and the remainder is compared below.
        std::string b = c.buffer;
        const auto r = tagliaRisposta(b);
        ASSERT_EQ(r.has_value(), c.corpo.has_value()) << c.name;
        if (r) {
            EXPECT_EQ(r->corpo, *c.corpo) << c.name;
        }
        // A lone DLE at the end is kept because it may be the first half of a frame start whose
        // second byte has yet to arrive; bytes that cannot begin a frame are dropped.
        EXPECT_EQ(b, c.left) << c.name;
    }
}

TEST(DitronReplies, StatusBitsGiveTheRegistersComplaint) {
    struct Case {
        int status, numero;
        Stato::Livello livello;
        std::string testo;
    };
    // Bit 04h means critical and 08h an ordinary error; with both set, as in 0Ch, critical wins.
    const Case cases[] = {
        {0x00, 0, Stato::Livello::Nessuno, ""},
        {0x04, 5, Stato::Livello::Critico, "Errore critico registratore n. 5"},
        {0x0C, 7, Stato::Livello::Critico, "Errore critico registratore n. 7"},
        {0x08, 12, Stato::Livello::Errore, "Errore registratore n. 12"},
    };
    for (const Case& c : cases) {
        // Same layout as a cut reply: six header bytes, the kind letter, then status and number.
        Risposta r{bytes({0x10, 0x02, 1, 0, 0, 0}) + "S" + bytes({c.status, c.numero})};
        const Stato s = leggiStato(r);
        EXPECT_EQ(s.livello, c.livello);
        EXPECT_EQ(testoStato(s), c.testo);
    }
    // A status reply that lacks its two bytes must not read as one without errors, so it has a
    // level of its own.
    EXPECT_EQ(leggiStato(Risposta{bytes({0x10, 0x02, 1, 0, 0, 0}) + "S"}).livello, Stato::Livello::Incompleto);
    EXPECT_EQ(Risposta{bytes({0x10, 0x02, 1, 0, 0, 0}) + "TAB12"}.matricola(), "AB12");
}

}  // namespace
}  // namespace q2::ditron
