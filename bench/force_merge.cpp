// The force merge of N local players onto N site players: linear in N, and
// the heap it needs beyond its inputs (`extra_bytes_per_player`).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "core/base/json.hpp"
#include "core/roster/payload.hpp"

// Live heap bytes and their peak, counted by the program's own operator new.
namespace {
std::atomic<long long> live{0}, peak{0};
void* counted(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    long long now = live += static_cast<long long>(malloc_usable_size(p));
    for (long long was = peak; now > was && !peak.compare_exchange_weak(was, now);) {
    }
    return p;
}
}  // namespace
void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
void operator delete(void* p) noexcept {
    if (p) live -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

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
    long long extra = 0;
    for (auto _ : state) {
        // Both inputs are handed over to the merge, as a push does; their
        // copies are made outside the measured heap.
        state.PauseTiming();
        kx::Config mine = local, theirs = site;
        const long long before = live;
        peak = before;
        state.ResumeTiming();
        kx::Config merged = kx::merge_push_with_server(std::move(mine), std::move(theirs), quiet);
        benchmark::DoNotOptimize(merged);
        extra = peak - before;
    }
    state.counters["extra_bytes_per_player"] = static_cast<double>(extra) / n;
    state.SetComplexityN(n);
}
BENCHMARK(BM_MergePushWithServer)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(25000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
