// A whole receipt file through the syntax and sequence check, in RT mode, in MF mode and
// with DONT_CLOSE and ALLOW_0_PRICE on. The check says the same the second time it reads
// the file, and every line of a receipt it accepts, written again from its fields, splits
// into the same fields.
#include <string>
#include <vector>

#include "core/receipt_check.h"
#include "fuzz/fuzz_context.h"
#include "fuzz/fuzz_support.h"
#include "platform/cp1252.h"
#include "platform/types.h"

using namespace q2;

namespace {

// The receipt file of the exchange folder, in the program folder here.
struct Server : fuzz::FuzzContext {
    std::string receipt = tmp.file("SCONTR1.TXT");
};

struct Mode {
    bool rt;
    bool dontClose;
    bool allow0;
};

struct Verdict {
    bool accepted;
    std::string message;
    bool operator==(const Verdict&) const = default;
};

Verdict check(Server& s) {
    const bool accepted = VerificaSintassiScontrino(s.ctx);
    return {accepted, s.ctx.MsgRisultato};
}

void checkLinesOfAccepted(Server& s) {
    s.ctx.scontrino.rewind();
    while (!s.ctx.scontrino.eof()) {
        const std::string line = trim(s.ctx.scontrino.readLine());
        std::vector<std::string> fields;
        try {
            fields = Split2(line);
        } catch (const RunError&) {
            continue;  // a line the check never split, of a kind that has no fields
        }
        if (const auto again = fuzz::receiptLine(fields)) {
            try {
                FUZZ_CHECK(Split2(*again) == fields, line + "\n  written again: " + *again);
            } catch (const RunError&) {
                fuzz::fail("a line written from fields splits", *again);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Server s;
    const std::string content(fuzz::textOf(data, size));
    s.tmp.write("SCONTR1.TXT", content);

    for (const Mode m : {Mode{true, false, false}, Mode{false, false, false}, Mode{true, true, true}}) {
        s.ctx.fModoRT = m.rt;
        s.ctx.cfg.CfgDontClose = m.dontClose;
        s.ctx.cfg.CfgAllow0Price = m.allow0;
        s.ctx.MsgRisultato.clear();
        // A read whose lease the kernel reports broken is taken again, as the poll cycle takes
        // it again at its next look; nothing else of ours has the file open meanwhile.
        auto opened = s.ctx.scontrino.open(s.receipt);
        for (int again = 0; again < 3 && opened == files::LockedFile::Status::Sharing; ++again)
            opened = s.ctx.scontrino.open(s.receipt);
        FUZZ_CHECK(opened == files::LockedFile::Status::Opened,
                   s.receipt + ": status " + std::to_string(static_cast<int>(opened)) + ", errno " +
                       std::to_string(s.ctx.scontrino.openError()));
        const Verdict first = check(s);
        FUZZ_CHECK(first.accepted || !first.message.empty(), content);
        s.ctx.MsgRisultato.clear();
        const Verdict second = check(s);
        FUZZ_CHECK(first == second, content + "\n  first: " + first.message + "\n  second: " + second.message);
        if (first.accepted) checkLinesOfAccepted(s);
        s.ctx.scontrino.release();
    }
    return 0;
}
