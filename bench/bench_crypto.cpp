// MD5, HMAC-SHA1 and Base64 over 8 MB, each beside the OpenSSL call it is measured against.
#include <string>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "platform/crypto/crypto.h"

namespace {

// Pairs of benchmarks hash or encode one shared 8 MiB buffer, which Data() fills on its first call
// and hands out by reference afterwards. The bytes come from a 32-bit generator that wraps on
// overflow, so runs see the same input, starting with 0xD3. Bytes() follows the timed loops to
// turn iterations into throughput, except in BM_Base64Decode, which reads encoded text and counts
// that length instead.
const std::string& Data() {
    static const std::string data = [] {
        std::string d(size_t{8} << 20, '\0');
        uint32_t x = 12345;
        for (auto& c : d) {
            x = x * 1103515245 + 12345;
            // The top byte is taken because the low bits of such a generator repeat quickly: the
            // lowest one merely alternates.
            c = static_cast<char>(x >> 24);
        }
        return d;
    }();
    return data;
}

void Bytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Data().size()));
}

void BM_Md5Hex(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(arcon::crypto::Md5Hex(Data()));
    Bytes(state);
}
BENCHMARK(BM_Md5Hex);

void BM_OpenSslEvpMd5(benchmark::State& state) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    for (auto _ : state) {
        EVP_Digest(Data().data(), Data().size(), out, &len, EVP_md5(), nullptr);
        benchmark::DoNotOptimize(out);
    }
    Bytes(state);
}
BENCHMARK(BM_OpenSslEvpMd5);

void BM_HmacSha1(benchmark::State& state) {
    // Shorter than SHA-1's 64-byte block, a 40-byte key is padded rather than hashed first; the
    // OpenSSL counterpart uses the same one.
    const std::string key(40, 'k');
    for (auto _ : state) benchmark::DoNotOptimize(arcon::crypto::HmacSha1(key, Data()));
    Bytes(state);
}
BENCHMARK(BM_HmacSha1);

void BM_OpenSslHmacSha1(benchmark::State& state) {
    const std::string key(40, 'k');
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    for (auto _ : state) {
        HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(Data().data()), Data().size(), out, &len);
        benchmark::DoNotOptimize(out);
    }
    Bytes(state);
}
BENCHMARK(BM_OpenSslHmacSha1);

void BM_Base64Encode(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(arcon::crypto::Base64Encode(Data()));
    Bytes(state);
}
BENCHMARK(BM_Base64Encode);

void BM_OpenSslEncodeBlock(benchmark::State& state) {
    // Four characters for each started group of three bytes, plus the NUL that EVP_EncodeBlock
    // writes: 8388608 bytes give 2796203 * 4 + 1 = 11184813.
    std::string out((Data().size() + 2) / 3 * 4 + 1, '\0');
    for (auto _ : state) {
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(Data().data()),
                        static_cast<int>(Data().size()));
        benchmark::DoNotOptimize(out.data());
    }
    Bytes(state);
}
BENCHMARK(BM_OpenSslEncodeBlock);

void BM_Base64Decode(benchmark::State& state) {
    // Encoded before the loop, so only decoding is timed.
    const std::string text = arcon::crypto::Base64Encode(Data());
    for (auto _ : state) benchmark::DoNotOptimize(arcon::crypto::Base64Decode(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Base64Decode);

}  // namespace

BENCHMARK_MAIN();
