// Copying a refused receipt into a log that has reached its size limit: 10 MB of receipt
// lines, written together as the copy of a refused receipt writes them.
#include <benchmark/benchmark.h>

#include <string>

#include "core/log_file.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace {

void BM_TenMegabytesOfLinesIntoAFullLog(benchmark::State& state) {
    q2::test::TempDir dir;
    q2::test::FakeClock clock;
    q2::clsLogFile log(clock);
    log.FileName = dir.file("QUILMERA2.LOG");
    log.Active = true;
    log.PrintTimeStamp = true;
    log.MaxLogLength = 100000;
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
BENCHMARK(BM_TenMegabytesOfLinesIntoAFullLog)->Unit(benchmark::kMillisecond);

}  // namespace
