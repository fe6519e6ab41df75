// Sealing and opening roster-sized bodies in the payload envelope, beside
// the floor of the same work done by OpenSSL alone: AES-256-GCM of the bytes
// plus Base64 of the ciphertext (EVP_EncodeBlock), and the reverse.
// bench/envelope_floor.sh runs this next to `openssl speed` and base64(1).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "core/base/json.hpp"
#include "core/net/envelope.hpp"

namespace {

kx::PayloadKey bench_key() {
    kx::PayloadKey k;
    for (int i = 0; i < 32; ++i) k[i] = (unsigned char)(i * 7);
    return k;
}

const unsigned char IV[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

void BM_Seal(benchmark::State& state) {
    std::string body(size_t(state.range(0)), 'r');
    auto key = bench_key();
    for (auto _ : state) benchmark::DoNotOptimize(kx::seal_payload(body, key));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_Open(benchmark::State& state) {
    std::string body(size_t(state.range(0)), 'r');
    auto key = bench_key();
    kx::json env = kx::json::parse(kx::seal_payload(body, key));
    for (auto _ : state) benchmark::DoNotOptimize(kx::open_payload(env, key));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// The floor for sealing: one AES-256-GCM pass into a buffer, then one
// Base64 pass of it into another.
void BM_FloorGcmThenBase64(benchmark::State& state) {
    size_t n = size_t(state.range(0));
    std::vector<unsigned char> body(n, 'r'), ct(n + 16), b64((n + 2) / 3 * 4 + 1);
    auto key = bench_key();
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        int len = 0;
        EVP_EncryptInit_ex(c, EVP_aes_256_gcm(), nullptr, key.data(), IV);
        EVP_EncryptUpdate(c, ct.data(), &len, body.data(), (int)n);
        EVP_EncryptFinal_ex(c, ct.data() + len, &len);
        benchmark::DoNotOptimize(EVP_EncodeBlock(b64.data(), ct.data(), (int)n));
        benchmark::ClobberMemory();
    }
    EVP_CIPHER_CTX_free(c);
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// The floor for opening: Base64 decoding, then one AES-256-GCM pass.
void BM_FloorBase64ThenGcm(benchmark::State& state) {
    size_t n = size_t(state.range(0));
    std::vector<unsigned char> body(n, 'r'), ct(n + 16), b64((n + 2) / 3 * 4 + 1), plain(n + 16);
    auto key = bench_key();
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    int len = 0;
    EVP_EncryptInit_ex(c, EVP_aes_256_gcm(), nullptr, key.data(), IV);
    EVP_EncryptUpdate(c, ct.data(), &len, body.data(), (int)n);
    int b64_len = EVP_EncodeBlock(b64.data(), ct.data(), (int)n);
    for (auto _ : state) {
        EVP_DecodeBlock(ct.data(), b64.data(), b64_len);
        EVP_DecryptInit_ex(c, EVP_aes_256_gcm(), nullptr, key.data(), IV);
        EVP_DecryptUpdate(c, plain.data(), &len, ct.data(), (int)n);
        benchmark::DoNotOptimize(plain.data());
        benchmark::ClobberMemory();
    }
    EVP_CIPHER_CTX_free(c);
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(BM_Seal)->Arg(4 << 10)->Arg(256 << 10)->Arg(4 << 20);
BENCHMARK(BM_FloorGcmThenBase64)->Arg(4 << 10)->Arg(256 << 10)->Arg(4 << 20);
BENCHMARK(BM_Open)->Arg(4 << 10)->Arg(256 << 10)->Arg(4 << 20);
BENCHMARK(BM_FloorBase64ThenGcm)->Arg(4 << 10)->Arg(256 << 10)->Arg(4 << 20);
