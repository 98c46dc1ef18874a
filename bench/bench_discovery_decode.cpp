// The discovery decode of one datagram, beside a plain copy of the same bytes: an
// access-point answer of 1773 bytes whose count says 2^32-1 (ten entries, then 5 stray
// bytes), and a device's ordinary search answer V2. The decode must stay within a small
// multiple of the copy whatever the count says (well under 1 ms for the 1773 bytes).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_console.h"
#include "partnerprobepacket.h"

namespace {

using namespace ZEP_NWPartnerProbe;

std::vector<uint8_t> HugeCountAPList()
{
    std::vector<uint8_t> d = {0, 0, 0, 0, 0xFF, 0xFF, 0x11, 0x5D};
    d.resize(8 + 116, 0);
    d.insert(d.end(), {0xFF, 0xFF, 0xFF, 0xFF});
    d.resize(d.size() + 10 * kWireAPEntry + 5, 0x41);
    return d; // 1773 bytes
}

std::vector<uint8_t> AnswerV2()
{
    std::vector<uint8_t> d = {0, 0, 0, 0, 0xB0, 0x04, 0x02, 0x5C};
    d.resize(8 + kWireDeviceRecordV2, 0x33);
    return d;
}

template <class TPacket>
void Decode(benchmark::State& state, const std::vector<uint8_t>& datagram)
{
    for (auto _ : state) {
        uint32_t flag = 0, type = 0, bound = 0;
        DecodeHeader(datagram.data(), static_cast<uint32_t>(datagram.size()), &flag, &type, &bound);
        TPacket packet;
        DecodeBody(&packet, datagram.data() + kWireHeader, bound);
        benchmark::DoNotOptimize(&packet);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * datagram.size()));
}

void Copy(benchmark::State& state, const std::vector<uint8_t>& datagram, size_t record)
{
    // The raw floor: the datagram copied into a zeroed record of the packet's size.
    std::vector<uint8_t> target(record);
    for (auto _ : state) {
        std::memset(target.data(), 0, target.size());
        std::memcpy(target.data(), datagram.data(), datagram.size() < record ? datagram.size() : record);
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * datagram.size()));
}

void BM_DecodeAPListCountFFFFFFFF(benchmark::State& state)
{
    Decode<CPacketProbeGetWlanAPListConfig>(state, HugeCountAPList());
}
BENCHMARK(BM_DecodeAPListCountFFFFFFFF);

void BM_Baseline_CopyAPListDatagram(benchmark::State& state)
{
    Copy(state, HugeCountAPList(), sizeof(CPacketProbeGetWlanAPListConfig));
}
BENCHMARK(BM_Baseline_CopyAPListDatagram);

void BM_DecodeSearchAnswerV2(benchmark::State& state)
{
    Decode<CPacketPartnerProbeReplyConfigV2>(state, AnswerV2());
}
BENCHMARK(BM_DecodeSearchAnswerV2);

void BM_Baseline_CopySearchAnswerV2(benchmark::State& state)
{
    Copy(state, AnswerV2(), sizeof(CPacketPartnerProbeReplyConfigV2));
}
BENCHMARK(BM_Baseline_CopySearchAnswerV2);

} // namespace

// The library's trace lines (one per datagram that claims more than ten entries) go to
// /dev/null while the figures are taken.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchconsole::Console console;
    if (!console.Open())
        return 1;
    console.RunBenchmarks();
    console.Close();
    return 0;
}
