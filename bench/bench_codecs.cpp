// The login cipher and the talk-back ring, each beside a plain copy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "annulusbuffer.h"
#include "tripledes.h"

namespace {

// One login challenge: 16 bytes under a 16-character password (triple mode).
void BM_TripleDesLoginChallenge(benchmark::State& state)
{
    ZEP_CommonKit::CTripleDES des;
    // Sixteen characters and the terminator that the literal brings; Crypt is given only the 16,
    // two 8-byte DES blocks.
    const uint8_t challenge[17] = "  1a2b3c89abcdef";
    const uint8_t password[17] = "0123456789abcdef";
    uint8_t out[16];
    for (auto _ : state) {
        des.Crypt(out, challenge, 16, password, 16, 1);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 16);
}
BENCHMARK(BM_TripleDesLoginChallenge);

void BM_Baseline_Memcpy16(benchmark::State& state)
{
    const uint8_t challenge[17] = "  1a2b3c89abcdef";
    uint8_t out[16];
    for (auto _ : state) {
        // Makes the compiler treat the source as used and possibly changed in each round;
        // otherwise it could work out this constant copy once and leave the loop empty.
        benchmark::DoNotOptimize(challenge);
        memcpy(out, challenge, 16);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 16);
}
BENCHMARK(BM_Baseline_Memcpy16);

// Push one audio block into the 24576-byte talk-back ring, read its front, pop it.
void BM_AnnulusPushFrontPop(benchmark::State& state)
{
    const uint32_t size = static_cast<uint32_t>(state.range(0));
    // The ring holds three of the largest blocks measured (3 * 8192 = 24576). Each round pops what
    // it pushed, so the ring does not fill up however long the loop runs.
    ZEP_CommonKit::CAnnulusBuffer ring(24576);
    std::vector<uint8_t> block(size, 0x5A);
    uint8_t* address;
    uint32_t length, extra;
    for (auto _ : state) {
        ring.Push(block.data(), size, 0);
        // Front gives an address and not a copy, so it is used before Pop releases the block.
        ring.Front(&address, &length, &extra);
        benchmark::DoNotOptimize(address);
        ring.Pop();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_AnnulusPushFrontPop)->Arg(320)->Arg(1024)->Arg(8192);

void BM_Baseline_MemcpyBlock(benchmark::State& state)
{
    const uint32_t size = static_cast<uint32_t>(state.range(0));
    std::vector<uint8_t> block(size, 0x5A), target(24576);
    uint32_t at = 0;
    for (auto _ : state) {
        // Starts again at the front when the next block would pass the end. With 320 bytes, 76
        // blocks reach 24320 and the next would end at 24640, past 24576.
        if (at + size > target.size())
            at = 0;
        memcpy(target.data() + at, block.data(), size);
        benchmark::DoNotOptimize(target.data());
        at += size;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}
// Keep these sizes the same as those of BM_AnnulusPushFrontPop, or the two cannot be compared line
// by line.
BENCHMARK(BM_Baseline_MemcpyBlock)->Arg(320)->Arg(1024)->Arg(8192);

} // namespace

BENCHMARK_MAIN();
