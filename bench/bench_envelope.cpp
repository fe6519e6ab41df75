// Sealing and opening roster-sized bodies in the payload envelope.
#include <benchmark/benchmark.h>

#include "core/base/json.hpp"
#include "core/net/envelope.hpp"

namespace {

kx::PayloadKey bench_key() {
    kx::PayloadKey k;
    for (int i = 0; i < 32; ++i) k[i] = (unsigned char)(i * 7);
    return k;
}

void BM_Seal(benchmark::State& state) {
    std::string body(size_t(state.range(0)), 'r');
    auto key = bench_key();
    for (auto _ : state) benchmark::DoNotOptimize(kx::_seal_payload(body, key));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_Open(benchmark::State& state) {
    std::string body(size_t(state.range(0)), 'r');
    auto key = bench_key();
    kx::json env = kx::json::parse(kx::_seal_payload(body, key));
    for (auto _ : state) benchmark::DoNotOptimize(kx::_open_payload(env, key));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(BM_Seal)->Arg(4 << 10)->Arg(256 << 10)->Arg(4 << 20);
BENCHMARK(BM_Open)->Arg(4 << 10)->Arg(256 << 10)->Arg(4 << 20);
