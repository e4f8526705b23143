// The Ditron command-language stand-ins as quilmera2-sim runs them.
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "drivers/ditron_command/rest_sim.h"
#include "drivers/ditron_command/stream_sim.h"
#include "drivers/ditron_command/winecr_service_sim.h"
#include "platform/cp1252.h"
#include "sim/simulator.h"

namespace q2::sim {

namespace {

// Each batch as one line, its line ends shown as " | ".
std::string oneLine(const std::string& batch) {
    std::string out;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (batch.compare(i, 2, "\r\n") == 0) {
            out += " | ";
            ++i;
        } else {
            out += batch[i];
        }
    }
    return toUtf8(out);
}

class DitronFile : public Running {
public:
    DitronFile(std::string dir, const Options& options)
        : dir_(std::move(dir)), sim_(dir_ + "/disco.txt", dir_ + "/disco.err") {
        // Its answers are files written as it takes the command file: only the take is late.
        Options fault = options;
        fault.erase("late");
        armFault(sim_.faults, fault, true);
        // --late MS: each command file taken MS after it appeared.
        const int late = numberOption(options, "late", 0);
        if (late < 0 || late > 600000) throw std::invalid_argument("--late: 0 to 600000 milliseconds");
        sim_.takeLateMs = late;
        // --answer-late MS: each answer file written MS after its command file was taken.
        const int answerLate = numberOption(options, "answer-late", 0);
        if (answerLate < 0 || answerLate > 600000) throw std::invalid_argument("--answer-late: 0 to 600000 milliseconds");
        sim_.answerLateMs = answerLate;
    }
    std::vector<std::string> whereAndHow() const override {
        return {"Ditron service, model 31, taking " + dir_ + "/disco.txt",
                "run the server with --dir " + dir_ + "; settings store, [CONFIG]: MODEL=31"};
    }
    std::vector<std::string> received() override {
        std::vector<std::string> out;
        const auto taken = sim_.taken();
        for (; shown_ < taken.size(); ++shown_) out.push_back(oneLine(taken[shown_]));
        return out;
    }

    const test::AnswerFault* faults() const override { return &sim_.faults; }

private:
    std::string dir_;
    test::WinEcrServiceSim sim_;
    std::size_t shown_ = 0;
};

class DitronRest : public Running {
public:
    explicit DitronRest(const Options& options) {
        armFault(sim_.faults, options);
        // --busy MS: each session's opening answered busy, at once, until MS after its first asking.
        const int busy = numberOption(options, "busy", 0);
        if (busy < 0 || busy > 600000) throw std::invalid_argument("--busy: 0 to 600000 milliseconds");
        sim_.answerSessionsBusy(busy);
        // --answer-late MS: each answer file a batch names written MS after its first GET.
        if (options.count("answer-late")) {
            const int answerLate = numberOption(options, "answer-late", 0);
            if (answerLate < 0 || answerLate > 600000)
                throw std::invalid_argument("--answer-late: 0 to 600000 milliseconds");
            sim_.writeAnswerFilesLate(answerLate);
        }
    }
    std::vector<std::string> whereAndHow() const override {
        return {"Ditron web service, model 32, on " + sim_.address() + " (user and password pavex)",
                "settings store, [CONFIG]: MODEL=32 IP=" + sim_.address()};
    }
    std::vector<std::string> received() override {
        std::vector<std::string> out;
        const auto requests = sim_.requests();
        for (; shown_ < requests.size(); ++shown_) {
            const auto& r = requests[shown_];
            auto content = r.fields.find("content");
            out.push_back(r.method + " " + r.path + (content == r.fields.end() ? "" : " " + oneLine(cp(content->second))));
        }
        return out;
    }
    // Each answer file given (--answer-late), once: after how many GETs answered 404 and how
    // long after the first.
    std::vector<std::string> notes() override {
        std::vector<std::string> out;
        const auto given = sim_.answerFilesGiven();
        for (; given_ < given.size(); ++given_) {
            const auto& g = given[given_];
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(g.afterMs) / 1000);
            out.push_back("-- answer file " + g.name + " given to a GET " + seconds +
                          " s after its first, " + std::to_string(g.notYet) + " answered 404 before it");
        }
        return out;
    }

    const test::AnswerFault* faults() const override { return &sim_.faults; }

private:
    test::DitronRestSim sim_;
    std::size_t shown_ = 0;
    std::size_t given_ = 0;
};

class DitronStream : public Running {
public:
    explicit DitronStream(const Options& options) { armFault(sim_.faults, options); }
    std::vector<std::string> whereAndHow() const override {
        const std::string port = std::to_string(sim_.port());
        return {"Ditron register, model 39, on 127.0.0.1:" + port,
                "settings store, [CONFIG]: MODEL=39 COMPORT=1 IP=127.0.0.1 TCPPORT=" + port};
    }
    // Each command line as it arrives: a batch is still coming in while it is first looked
    // at, so its lines are followed one by one, not the batch as a whole.
    std::vector<std::string> received() override {
        std::vector<std::string> out;
        const auto batches = sim_.batches();
        for (; batch_ < batches.size(); ++batch_, line_ = 0) {
            const std::vector<std::string>& lines = batches[batch_];
            for (; line_ < lines.size(); ++line_) out.push_back(toUtf8(lines[line_]));
            // The last batch may still grow: come back to it next time.
            if (batch_ + 1 == batches.size()) break;
        }
        return out;
    }

    const test::AnswerFault* faults() const override { return &sim_.faults; }

private:
    test::DitronStreamSim sim_;
    std::size_t batch_ = 0;
    std::size_t line_ = 0;
};

}  // namespace

std::unique_ptr<Running> startDitronFile(const Options& options) {
    onlyOptions(options, {"dir", "fault", "late", "answer-late"});
    auto it = options.find("dir");
    if (it == options.end() || !std::filesystem::is_directory(it->second))
        throw std::invalid_argument("--dir: the server's program folder");
    return std::make_unique<DitronFile>(it->second, options);
}

std::unique_ptr<Running> startDitronRest(const Options& options) {
    onlyOptions(options, {"fault", "late", "away", "busy", "answer-late"});
    return std::make_unique<DitronRest>(options);
}

std::unique_ptr<Running> startDitronStream(const Options& options) {
    onlyOptions(options, {"fault", "late", "away"});
    return std::make_unique<DitronStream>(options);
}

}  // namespace q2::sim
