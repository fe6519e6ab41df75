// Watch memory over many ticks: the real tick (Battle.net refresh, class
// meta and news, calendar, a staged roster push every tenth tick, the pull)
// against the stand-in site, every tick as if each interval had passed.
// `rss_growth_kib_per_1000_ticks` must stay near zero: 1000 ticks are about
// 33 hours of watch at the default two-minute interval.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "core/base/files.hpp"
#include "core/base/json.hpp"
#include "core/flows/sync.hpp"
#include "support/devsite_process.hpp"
#include "support/temp_dir.hpp"

namespace {

long resident_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

std::string staged_file(int n) {
    const std::string request =
        R"({"guild":"Alpha","realm":"Silvermoon","base_revision":42,"updated_by":"Aeryn",)"
        R"("players":[{"name":"Nyxara","primaryRole":"dps","notes":"edit )" +
        std::to_string(n) + R"("}],"deleted":[]})";
    std::string escaped;
    for (char c : request) escaped += c == '"' ? std::string("\\\"") : std::string(1, c);
    return "KorvaneGuildToolDB = {\n\t[\"pushRequestJson\"] = \"" + escaped + "\",\n}\n";
}

void BM_WatchTicks(benchmark::State& state) {
    const int ticks = static_cast<int>(state.range(0));
    kx::testing::TempDir dir;
    kx::testing::DevsiteProcess site;
    const auto wow = dir.path() / "_retail_";
    const auto sv = wow / "WTF" / "Account" / "ACC" / "SavedVariables" / "KorvaneGuildTool.lua";
    std::filesystem::create_directories(sv.parent_path());
    kx::Settings settings;
    settings.base_url = site.base_url();
    settings.api_token = "demo-session-token-7Qm2xV9c";
    settings.payload_key = "QEFCQ0RFRkdISUpLTE1OT1BRUlNUVVZXWFlaW1xdXl8=";
    settings.guild_id = 7;
    settings.bnet_linked = true;
    settings.wow_path = kx::path_text(wow);
    settings.is_officer = true;
    long blanked = 0;  // staged requests pushed and cleared: the push path ran
    const kx::LogFn quiet = [&blanked](const std::string& line) {
        blanked += line.rfind("Cleared pushRequestJson", 0) == 0;
    };
    auto tick = [&](int n) {
        if (n % 10 == 0) kx::write_file_atomic(sv, staged_file(n));
        kx::SyncTimes first_tick;  // every refresh due, as in a tick after start
        kx::watch_once(settings, dir.path(), quiet, first_tick);
    };
    for (int i = 0; i < 20; ++i) tick(i);  // caches and pools reach their size
    long start = 0, end = 0;
    for (auto _ : state) {
        start = resident_kib();
        for (int i = 0; i < ticks; ++i) tick(i);
        end = resident_kib();
    }
    state.counters["rss_kib_after_warmup"] = static_cast<double>(start);
    state.counters["pushes"] = static_cast<double>(blanked);
    state.counters["rss_growth_kib_per_1000_ticks"] = (end - start) * 1000.0 / ticks;
}
BENCHMARK(BM_WatchTicks)->Arg(3000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
