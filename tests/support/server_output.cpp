/*
 * Plays the till's side of the exchange folder and picks the boxes out of the server's output. A
 * receipt goes in by rename, the result file is polled for and removed, and the disappearance of
 * the receipt marks the end of the exchange. Timeouts come back as texts in place of the result,
 * so a test's comparison shows what was missing.
 */
#include "support/server_output.h"

#include <filesystem>

#include "platform/cp1252.h"
#include "support/server_process.h"

namespace q2::test {

using namespace std::chrono_literals;

std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        // Each line feed gets its own carriage return without a look at what precedes it, so the
        // input must have bare "\n" ends: "a\r\n" would become "a\r\r\n".
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string exchanged(const std::string& utf8) { return crlf(cp(utf8)); }

std::string readOr(const TempDir& dir, const std::string& name) {
    return dir.exists(name) ? dir.read(name) : kAbsent;
}

std::vector<std::string> boxesIn(const std::string& out) {
    static const std::string kOpen = "[Quilmera2] ", kAnswer = "\n  -> ";
    std::vector<std::string> boxes;
    for (std::size_t at = out.find(kOpen); at != std::string::npos; at = out.find(kOpen, at)) {
        at += kOpen.size();
        // The search resumes at the answer line, so an opening mark inside a box's text starts no
        // second box. A box with no answer yet has no end: it takes the rest of the output and
        // closes the list.
        const std::size_t end = out.find(kAnswer, at);
        boxes.push_back(out.substr(at, end - at));
        if (end == std::string::npos) break;
        at = end;
    }
    return boxes;
}

void drop(const TempDir& dir, const std::string& receipt) {
    dir.write("exchange/SCONTR1.TXT.tmp", receipt);
    // The rename shows the receipt under its final name only once it is completely written.
    std::filesystem::rename(dir.file("exchange/SCONTR1.TXT.tmp"), dir.file("exchange/SCONTR1.TXT"));
}

std::string deliver(const TempDir& dir, const std::string& receipt, std::chrono::milliseconds removal) {
    drop(dir, receipt);
    if (!waitUntil([&] { return dir.exists("exchange/RESULT1.RES"); }, 20s)) return kAbsent;
    const std::string result = dir.read("exchange/RESULT1.RES");
    std::filesystem::remove(dir.file("exchange/RESULT1.RES"));
    if (!waitUntil([&] { return !dir.exists("exchange/SCONTR1.TXT"); }, removal)) return "(scontrino non eliminato)";
    return result;
}

std::string takeResult(const TempDir& dir, std::chrono::seconds limit) {
    if (!waitUntil([&] { return dir.exists("exchange/RESULT1.RES"); }, limit)) return kAbsent;
    std::string result;
    // The result file is written whole before its name shows; read it once it holds its end.
    waitUntil(
        [&] {
            result = dir.read("exchange/RESULT1.RES");
            return result.find("RESULT=") != std::string::npos;
        },
        5s);
    std::filesystem::remove(dir.file("exchange/RESULT1.RES"));
    waitUntil([&] { return !dir.exists("exchange/SCONTR1.TXT"); }, 20s);
    // Removing a file that does not exist is no error here, so a receipt that left no .err copy
    // passes as well.
    std::filesystem::remove(dir.file("exchange/SCONTR1.TXT.err"));
    return result;
}

std::string deliverTakingEveryResult(const TempDir& dir, const std::string& receipt,
                                     std::chrono::milliseconds removal) {
    dir.write("exchange/SCONTR1.TXT.tmp", receipt);
    std::filesystem::rename(dir.file("exchange/SCONTR1.TXT.tmp"), dir.file("exchange/SCONTR1.TXT"));
    std::string last = kAbsent;
    auto take = [&] {
        if (!dir.exists("exchange/RESULT1.RES")) return;
        last = dir.read("exchange/RESULT1.RES");
        std::filesystem::remove(dir.file("exchange/RESULT1.RES"));
    };
    waitUntil(
        [&] {
            take();
            return !dir.exists("exchange/SCONTR1.TXT");
        },
        removal);
    // A result may appear after the last take() and before the check that finds the receipt gone;
    // this call picks it up.
    take();
    return dir.exists("exchange/SCONTR1.TXT") ? "(scontrino non eliminato)" : last;
}

}  // namespace q2::test
