// Writing into a log that has reached its size limit: 10 MB of receipt lines, written
// together as the copy of a refused receipt writes them, and trace lines one by one.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "flood_bench.h"
#include "core/log_file.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace {

// The program log as start-up sets it, with the size limit `max`, in a folder of its own.
struct Log {
    explicit Log(std::int32_t max) {
        log.FileName = dir.file("QUILMERA2.LOG");
        log.Active = true;
        log.PrintTimeStamp = true;
        log.MaxLogLength = max;
    }
    q2::test::TempDir dir;
    q2::test::FakeClock clock;
    q2::clsLogFile log{clock};
};

void BM_TenMegabytesOfLinesIntoAFullLog(benchmark::State& state) {
    Log l(100000);
    q2::test::TempDir& dir = l.dir;
    q2::clsLogFile& log = l.log;
    const std::string line = "R,1,2.50,ACQUA MINERALE NATURALE,R1";
    const std::size_t lines = 10 * 1024 * 1024 / (line.size() + 2);
    for (auto _ : state) {
        dir.write("QUILMERA2.LOG", std::string(99998, 'x') + "\r\n");
        std::size_t left = lines;
        const bool written = log.WriteLines([&](std::string& riga) {
            riga = line;
            return left-- > 0;
        });
        if (!written) state.SkipWithError("log not written");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines));
}
BENCHMARK(BM_TenMegabytesOfLinesIntoAFullLog)->Unit(benchmark::kMillisecond)->Apply(q2::bench::repeated);

// A register's flood traced with DEBUG=1: hex-dump lines written one by one, each its own
// WriteLine, into a log at its limit (the argument: LOGLENGTH, 0 for none). With a limit a
// full log is cut before every line; its bytes come from the copy the log keeps of what it
// wrote last, so a line costs one write of the kept part, not a read and a rewrite.
void BM_TracedLinesIntoAFullLog(benchmark::State& state) {
    Log l(static_cast<std::int32_t>(state.range(0)));
    const std::string line = "<- 30 30 30 30 30 30 30 30  00000000";
    l.dir.write("QUILMERA2.LOG", std::string(99998, 'x') + "\r\n");
    for (auto _ : state) {
        if (!l.log.WriteLine(line)) {
            state.SkipWithError("log not written");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TracedLinesIntoAFullLog)->Arg(0)->Arg(100000)->Unit(benchmark::kMicrosecond)->Apply(q2::bench::repeated);

}  // namespace
