// The reader of the Ditron web service's JSON replies on any text: it either reads it or
// fails with its own error, and what it read is found again by its keys.
#include <cstddef>
#include <cstdint>
#include <string>

#include "drivers/ditron_command/json/JSONDecode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    q2::JSONDecode json;
    try {
        json.Load(text);
    } catch (const q2::RunError&) {
        // A refused text keeps what was read before the failure; it must stay searchable.
    }
    for (const auto& member : json.root().ValObj()) {
        // An empty path names the root itself.
        if (member->Nome.empty()) continue;
        const q2::JSONRecord* found = nullptr;
        if (!json.GetVal(member->Nome, found) || found != member.get()) __builtin_trap();
        for (const auto& inner : member->ValObj()) {
            if (inner->Nome.empty()) continue;
            const q2::JSONRecord* deep = nullptr;
            if (!json.GetVal(member->Nome + "." + inner->Nome, deep) || deep != inner.get()) __builtin_trap();
        }
    }
    return 0;
}
