// What the text-guard tables of the Olivetti families share: the bytes tried in each kind of
// text, the text that carries them, the generated texts, and the checks that a register
// received only whole frames or nothing of a refused operation.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/olivetti_rt/olivetti_sim.h"
#include "platform/types.h"

namespace q2::test {

// Every byte a register could take for one of the line's own.
inline std::vector<char> controlBytes() {
    std::vector<char> out;
    for (int b = 0; b < 0x20; ++b) out.push_back(static_cast<char>(b));
    out.push_back('\x7F');
    return out;
}

// A text that would carry a command of its own past an early frame end.
inline std::string carrying(char c) { return std::string("PANE") + c + "$1334"; }

inline std::string byteName(const std::string& kind, char c) {
    return kind + ", byte " + std::to_string(static_cast<int>(static_cast<unsigned char>(c)));
}

// One kind of text a driver sends, on the driver's bench.
template <class Bench>
struct TextKind {
    const char* name;
    std::function<std::int32_t(Bench&, const std::string&)> send;
    // What the register receives for the text as given (a printed text with its control
    // bytes blanked, a shown one without them); empty: the operation refuses the text with
    // 310 and sends nothing.
    std::function<std::vector<std::string>(const std::string&)> intended;
};

// Every frame since the last clear as the register decoded it: the command, then each field.
inline std::vector<std::vector<std::string>> decoded(const OlivettiSim& sim) {
    std::vector<std::vector<std::string>> out;
    for (const auto& f : sim.frames) {
        std::vector<std::string> fields{f.command};
        fields.insert(fields.end(), f.fields.begin(), f.fields.end());
        out.push_back(std::move(fields));
    }
    return out;
}

// Since the last clear the register received whole frames with good sums and their ACKs,
// and nothing else.
inline void onlyWholeFrames(const OlivettiSim& sim) {
    for (const auto& f : sim.frames) EXPECT_TRUE(f.parsed && f.sumOk) << f.raw;
    for (const std::string& e : sim.events) EXPECT_TRUE(e.rfind("frame ", 0) == 0 || e == "ack") << e;
    EXPECT_EQ(sim.repliesAwaitingAck, 0);
}

// An operation refused with 310 on `b`: nothing reached the register and the receipt total is
// still `totalBefore`.
template <class Bench>
void expectRefused(Bench& b, std::int32_t result, const Currency& totalBefore) {
    EXPECT_EQ(result, codice::ValoriNonValidi);
    EXPECT_TRUE(b.sim.frames.empty());
    EXPECT_EQ(b.driver().TotaleScontrino().raw, totalBefore.raw);
}

// The result of one round-trip case: refused as above when nothing is `intended`, else done
// with exactly the `intended` frames decoded; either way only whole frames went out.
template <class Bench>
void expectRoundTrip(Bench& b, std::int32_t result, const Currency& totalBefore,
                     const std::optional<std::vector<std::vector<std::string>>>& intended) {
    if (!intended) {
        expectRefused(b, result, totalBefore);
    } else {
        EXPECT_EQ(result, codice::Fatto);
        EXPECT_EQ(decoded(b.sim), *intended);
    }
    onlyWholeFrames(b.sim);
}

// Texts of any byte, about one in eight a control byte, each at most `longest` long; the same
// texts on every run.
class GeneratedTexts {
public:
    explicit GeneratedTexts(int longest) : length_(0, longest) {}

    std::string next() {
        std::string text;
        for (int n = length_(random_); n > 0; --n)
            text += static_cast<char>(few_(random_) == 0 ? byte_(random_) % 0x20 : byte_(random_));
        return text;
    }

private:
    std::mt19937 random_{20240305};
    std::uniform_int_distribution<int> length_, byte_{0, 255}, few_{0, 7};
};

}  // namespace q2::test
