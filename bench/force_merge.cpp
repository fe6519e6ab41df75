// The force merge of N local players onto N site players: linear in N.
#include <benchmark/benchmark.h>

#include "core/base/json.hpp"
#include "core/roster/payload.hpp"

namespace {

kx::Config roster(int n, bool local) {
    kx::Config players = kx::Config::array();
    for (int i = 0; i < n; ++i) {
        // Locals: every other one edits a site player, the rest are new.
        int id = local ? (i % 2 ? i : n + i) : i;
        players.push_back({{"name", (local ? "Player " : "player") + std::to_string(id)},
                           {"primaryRole", "dps"},
                           {"notes", local ? "" : "site"},
                           {"attendance", local ? 0 : 50},
                           {"raidDays", local ? kx::Config::array() : kx::Config::array({"wed"})}});
    }
    return players;
}

void BM_MergePushWithServer(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    kx::Config local = {{"base_revision", 1}, {"players", roster(n, true)}, {"deleted", {"player 3"}}};
    kx::Config site = {{"roster", {{"players", roster(n, false)}}}};
    kx::LogFn quiet = [](const std::string&) {};
    for (auto _ : state) benchmark::DoNotOptimize(kx::merge_push_with_server(local, site, quiet, ""));
    state.SetComplexityN(n);
}
BENCHMARK(BM_MergePushWithServer)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(25000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
