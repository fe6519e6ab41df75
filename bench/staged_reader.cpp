// The staged-request reader over a 50 MB SavedVariables file (many
// accounts' worth of entries, one staged request near the end), against
// `grep -c pushRequestJson` over the same file as the floor.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/base/files.hpp"
#include "core/base/json.hpp"
#include "core/game/staging.hpp"

namespace fs = std::filesystem;

namespace {

// Writes a SavedVariables-like tree under the temp folder, points settings.wow_path at its root,
// and removes the tree on destruction.
struct BigFile {
    fs::path root, sv;
    kx::Settings settings;
    BigFile() {
        // The random suffix keeps separate runs from sharing one folder.
        root = fs::temp_directory_path() / ("kx_bench_sv_" + std::to_string(std::random_device{}()));
        sv = root / "WTF/Account/BENCH/SavedVariables/KorvaneGuildTool.lua";
        fs::create_directories(sv.parent_path());
        std::string text = "\nKorvaneGuildToolDB = {\n\t[\"history\"] = {\n";
        std::mt19937 rng(7);
        size_t i = 0;
        // Appends entries until the text passes 50 MiB (52,428,800 bytes); each holds escaped
        // quotes and backslashes and a "pushRequest" key that only begins like the real key, so a
        // scan for it meets near misses throughout.
        while (text.size() < 50u * 1024 * 1024) {
            text += "\t\t{\n\t\t\t[\"account\"] = \"ACC" + std::to_string(i % 97) + "\",\n";
            text += "\t\t\t[\"name\"] = \"Player" + std::to_string(i) + "\",\n";
            text +=
                "\t\t\t[\"note\"] = \"said \\\"hi\\\" in /g at " + std::to_string(rng()) + " \\\\ ok\",\n";
            text += "\t\t\t[\"pushRequest\"] = \"old\",\n\t\t\t[\"ilvl\"] = " + std::to_string(600 + i % 45) +
                    ",\n\t\t},\n";
            ++i;
        }
        // The one staged request comes after every history entry, and its player name holds an
        // escaped quote inside the escaped JSON.
        text +=
            "\t},\n\t[\"pushRequestJson\"] = \"{\\\"guild\\\":\\\"Alpha\\\",\\\"base_revision\\\":42,"
            "\\\"players\\\":[{\\\"name\\\":\\\"Ao\\\\\\\"ki\\\",\\\"status\\\":\\\"core\\\"}]}\",\n}\n";
        std::ofstream(sv, std::ios::binary) << text;
        settings.wow_path = kx::path_text(root);
    }
    ~BigFile() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// The 50 MB file is written once, on first use, shared by both benchmarks and removed at program
// exit.
BigFile& big() {
    static BigFile f;
    return f;
}

void BM_StagedPushprep(benchmark::State& state) {
    auto& f = big();
    for (auto _ : state) {
        auto staged = kx::staged_pushprep(f.settings);
        // A missing request marks the run as failed instead of timing a miss.
        if (!staged.payload) state.SkipWithError("staged request not found");
        benchmark::DoNotOptimize(staged);
    }
    // Counting the file size per iteration makes the reported rate directly comparable with the
    // grep floor.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(fs::file_size(f.sv)));
}
BENCHMARK(BM_StagedPushprep)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GrepCountFloor(benchmark::State& state) {
    auto& f = big();
    // grep's output is discarded; its time, process start included, is the floor, which is why
    // both benchmarks use real time.
    std::string cmd = "grep -c pushRequestJson '" + f.sv.string() + "' > /dev/null";
    for (auto _ : state) {
        int rc = std::system(cmd.c_str());
        benchmark::DoNotOptimize(rc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(fs::file_size(f.sv)));
}
BENCHMARK(BM_GrepCountFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
