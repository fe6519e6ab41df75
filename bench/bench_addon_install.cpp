// Installing a large addon archive (about 20 MB in about 2,000 files) from
// memory, against `unzip -q` of the same archive into the same disk.
// Compare the two times: install / unzip is the ratio.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "core/addons/archive.hpp"
#include "core/addons/install.hpp"
#include "core/base/files.hpp"
#include "core/base/json.hpp"

namespace fs = std::filesystem;

namespace {

// Lua-like text that compresses about as well as real addon sources.
std::string lua_text(std::mt19937& rng, size_t size) {
    static const char* words[] = {
        "local",       "function", "end",         "return",      "if", "then",  "else", "self", "ns.DB",
        "frame",       "SetPoint", "GetText",     "for",         "in", "pairs", "nil",  "true", "false",
        "KorvaneNews", "OnEvent",  "CreateFrame", "\"TOPLEFT\"", "=",  "(",     ")",    ","};
    std::string s;
    s.reserve(size + 32);
    while (s.size() < size) {
        s += words[rng() % (sizeof words / sizeof *words)];
        s += (rng() % 9 == 0) ? "\n" : " ";
        if (rng() % 13 == 0) s += std::to_string(rng() % 100000);
    }
    s.resize(size);
    return s;
}

struct Setup {
    fs::path work;  // on the same disk as the build
    std::string zip;
    fs::path zip_file;
    Setup() {
        // KX_BENCH_DIR chooses the disk; the working folder by default.
        const char* bench_dir = std::getenv("KX_BENCH_DIR");
        work = fs::absolute(bench_dir && *bench_dir ? fs::path(bench_dir) : fs::current_path()) /
               "addon_install_bench";
        fs::remove_all(work);
        fs::create_directories(work / "tmp");
        std::mt19937 rng(42);
        std::vector<kx::ZipItem> items;
        items.push_back({"KorvaneNews/KorvaneNews.toc", "## Version: 1.0\n"});
        // Two thirds sources, one third textures that hardly compress.
        for (int i = 0; i < 2000; ++i) {
            std::string dir = "KorvaneNews/Modules/M" + std::to_string(i / 50) + "/";
            if (i % 3 == 2) {
                std::string tex(25000, '\0');
                for (auto& c : tex) c = static_cast<char>(rng());
                items.push_back({dir + "Tex" + std::to_string(i) + ".blp", tex});
            } else {
                items.push_back(
                    {dir + "File" + std::to_string(i) + ".lua", lua_text(rng, 10000 + rng() % 1000)});
            }
        }
        zip = kx::build_zip(items);
        zip_file = work / "archive.zip";
        std::ofstream(zip_file, std::ios::binary) << zip;
    }
    ~Setup() { fs::remove_all(work); }
};

Setup& setup() {
    static Setup s;
    return s;
}

void BM_InstallFromMemory(benchmark::State& state) {
    Setup& s = setup();
    fs::path wow = s.work / "wow";
    setenv("TMPDIR", (s.work / "tmp").c_str(), 1);  // staging on the same disk
    kx::Settings settings;
    settings.base_url = "http://127.0.0.1:8000";
    settings.wow_path = kx::path_text(wow);
    kx::LogFn quiet = [](const std::string&) {};
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(wow);
        fs::create_directories(wow / "Interface" / "AddOns");
        state.ResumeTiming();
        kx::install_addon_bytes(settings, "news", s.zip, quiet);
    }
    state.counters["zip_MB"] = static_cast<double>(s.zip.size()) / 1e6;
    state.counters["files"] = 2001;
}

void BM_UnzipCommand(benchmark::State& state) {
    Setup& s = setup();
    fs::path dest = s.work / "unzip" / "Interface" / "AddOns";
    std::string cmd = "unzip -q -o '" + s.zip_file.string() + "' -d '" + dest.string() + "'";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(s.work / "unzip");
        fs::create_directories(dest);
        state.ResumeTiming();
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("unzip failed");
    }
}

}  // namespace

// unzip works in a child process, so both are timed by the wall clock.
BENCHMARK(BM_InstallFromMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_UnzipCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
