// What every run of the benchmarks states about the build its figures come from. The
// "Library was built as DEBUG" warning above the table, when there is one, is about the
// benchmark library installed on the system (a distribution package built without NDEBUG),
// not about this program: the code measured is ours, built as the line below says.
#include <benchmark/benchmark.h>

#include <string>

namespace {

#ifdef NDEBUG
constexpr const char* kAssertions = "off";
#else
constexpr const char* kAssertions = "on";
#endif

[[maybe_unused]] const bool kStated = [] {
    benchmark::AddCustomContext("quilmera2_build", std::string(QUILMERA2_BUILD_TYPE) + ", assertions " + kAssertions);
    return true;
}();

}  // namespace
