// The benchmark program's entry: Google Benchmark's own, except that the repetitions of the
// benchmarks run interleaved in a random order unless the command line or the environment
// says otherwise. A spell when the machine is slower then touches a repetition or two of
// many benchmarks, not every repetition of one, and the least of each benchmark's
// repetitions stays what the code costs.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
    constexpr std::string_view kFlag = "--benchmark_enable_random_interleaving";
    std::vector<char*> args(argv, argv + argc);
    bool chosen = std::getenv("BENCHMARK_ENABLE_RANDOM_INTERLEAVING") != nullptr;
    for (int i = 1; i < argc; ++i) chosen = chosen || std::string_view(argv[i]).starts_with(kFlag);
    static char interleaved[] = "--benchmark_enable_random_interleaving=true";
    if (!chosen) args.insert(args.begin() + 1, interleaved);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);

    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
