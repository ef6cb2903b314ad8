// Throughput of crc_add (sliced for large counts) beside the plain
// byte-at-a-time table loop, on the sizes the suite feeds it: a record
// payload (8186) and a file-mode data block (32762).
#include "common/crc.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

std::vector<std::uint8_t> random_bytes(std::size_t n) {
    std::vector<std::uint8_t> data(n);
    std::mt19937 rng(42);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    return data;
}

template <std::uint16_t (*Crc)(std::uint16_t, const void*, std::int32_t)>
void run(benchmark::State& state) {
    const auto data = random_bytes(static_cast<std::size_t>(state.range(0)));
    std::uint16_t crc = 0;
    for (auto _ : state) {
        crc = Crc(crc, data.data(), static_cast<std::int32_t>(data.size()));
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_crc_add(benchmark::State& state) { run<crc_add>(state); }
void BM_crc_bytewise_reference(benchmark::State& state) { run<crc_add_bytewise>(state); }

}  // namespace

BENCHMARK(BM_crc_bytewise_reference)->Arg(64)->Arg(8186)->Arg(32762);
BENCHMARK(BM_crc_add)->Arg(64)->Arg(8186)->Arg(32762);

BENCHMARK_MAIN();
