// A PRINTF command body read back the way the register reads it, for the tests: the lead
// and command (what stands before the first "/"), then the fields, each "/" with a code
// character and a value that runs to the next "/"; a text field "/(" runs to its ")", and
// only a field may follow it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace q2::test {

struct PrintfCommand {
    std::string command;  // lead included: "=R1", "=\"", ">>"
    std::vector<std::pair<char, std::string>> fields;
    bool wellFormed = true;  // every text field closed and followed by a field or the end

    // The value of the only field with this code; nothing when there is none or more.
    std::optional<std::string> field(char code) const {
        std::optional<std::string> found;
        for (const auto& [c, v] : fields) {
            if (c != code) continue;
            if (found) return std::nullopt;
            found = v;
        }
        return found;
    }
    std::vector<char> codes() const {
        std::vector<char> out;
        for (const auto& f : fields) out.push_back(f.first);
        return out;
    }
};

inline PrintfCommand readPrintf(std::string_view body) {
    PrintfCommand c;
    std::size_t i = body.find('/');
    c.command = std::string(body.substr(0, i));
    while (i != std::string_view::npos && i < body.size()) {
        if (i + 1 >= body.size()) {
            c.wellFormed = false;  // a "/" without its code
            break;
        }
        const char code = body[i + 1];
        if (code == '(') {
            const std::size_t close = body.find(')', i + 2);
            if (close == std::string_view::npos) {
                c.wellFormed = false;
                c.fields.emplace_back(code, std::string(body.substr(i + 2)));
                break;
            }
            c.fields.emplace_back(code, std::string(body.substr(i + 2, close - i - 2)));
            i = close + 1;
            if (i < body.size() && body[i] != '/') {
                c.wellFormed = false;
                break;
            }
            continue;
        }
        const std::size_t next = body.find('/', i + 2);
        c.fields.emplace_back(code, std::string(body.substr(i + 2, next == std::string_view::npos ? next : next - i - 2)));
        i = next;
    }
    return c;
}

}  // namespace q2::test
