// The push hash of a 5,000-player roster request.
#include <benchmark/benchmark.h>

#include "core/base/json.hpp"
#include "core/roster/canonical.hpp"

namespace {

// Builds a request shaped like a roster push: each player mixes a non-ASCII name, a note with
// quotes and a newline, integer and fractional numbers, a boolean, a null and a list, so the hash
// meets escaping and each JSON value kind.
kx::Config payload(int players) {
    kx::Config p = kx::Config::object();
    p["guild"] = "Alpha";
    p["base_revision"] = 42;
    p["exported_at"] = 1734000000;
    p["players"] = kx::Config::array();
    for (int i = 0; i < players; ++i) {
        p["players"].push_back({{"name", "Zoë" + std::to_string(i)},
                                {"primaryRole", i % 3 ? "dps" : "healer"},
                                {"class", "PRIEST"},
                                {"attendance", i % 100},
                                {"ratio", 0.1 * i},
                                {"raidDays", {"wed", "sun"}},
                                {"notes", "says \"hi\"\n"},
                                {"intends", true},
                                {"priority", nullptr}});
    }
    return p;
}

// The payload is built once before the loop, so only pushprep_hash is timed; DoNotOptimize keeps
// its result from being discarded.
void BM_PushprepHash(benchmark::State& state) {
    kx::Config p = payload(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(kx::pushprep_hash(p));
}
BENCHMARK(BM_PushprepHash)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
