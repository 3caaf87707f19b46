// An update's list of the IDs it kept: one AddUnique per document, each ID once, as the walk
// of a zone meets them. The time per call should stay the same whatever the list's length.
// Usage: id_list [largest count]
#include "bench/BenchHarness.h"
#include "kernel/TIDList.h"

#include <cstdio>
#include <string>

namespace {

using namespace bench;

constexpr const char* kTool = "id_list";
constexpr long kDefaultLargest = 800000;

} // namespace

int main(int argc, char** argv) {
    long largest = kDefaultLargest;
    if (argc > 2 || (argc == 2 && !ParseCount(argv[1], 1000, 100000000, largest))) {
        std::fprintf(stderr, "usage: %s [largest count 1000..100000000]\n", kTool);
        return 2;
    }
    std::printf("%12s %10s %14s\n", "AddUnique", "seconds", "ns per call");
    for (long count = largest / 8; count <= largest; count *= 2) {
        TIDList ids;
        Phase phase;
        const PhaseClock clock;
        // Every document once, and every tenth again, as a record found twice would be.
        for (long id = 1; id <= count; ++id) {
            ids.AddUnique(static_cast<int>(id));
            if (id % 10 == 0)
                ids.AddUnique(static_cast<int>(id / 2));
        }
        clock.Stop(phase);
        if (ids.Count() != count) {
            Fail(kTool, "the list holds " + std::to_string(ids.Count()) + " IDs, not " +
                            std::to_string(count));
            return 1;
        }
        std::printf("%12ld %10.3f %14.1f\n", count, phase.Seconds,
                    phase.Seconds * 1e9 / static_cast<double>(count + count / 10));
    }
    return 0;
}
