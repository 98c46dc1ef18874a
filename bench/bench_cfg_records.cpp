// Decode and encode of the two largest configuration documents (picture and
// network configuration), each beside the XML library's own parse and print of the
// same text; the ratios and the sizes of the records kept as static objects are
// printed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "cfgrecords/cfg_golden.h"
#include "ratio_reporter.h"
#include "xml_baselines.h"

using namespace cfg_test;
using namespace ZEP_CmdPacket;

namespace {

// Without a lattice to cut, so that no log line is timed.
const std::string& PicDocument()
{
    static const std::string text = MakeGolden(WritePicCfg(false)).document;
    return text;
}

const std::string& NetDocument()
{
    static const std::string text = MakeGolden(WriteNetCfg()).document;
    return text;
}

template <class TRecord>
void Decode(benchmark::State& state, const std::string& text)
{
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    auto record = std::make_unique<TRecord>();
    CSerializeXML archive;
    for (auto _ : state) {
        archive.Initialize(CSerializeXML::MODE_DECODE, buffer.data(), static_cast<uint32_t>(buffer.size()));
        archive.Serialize(*record);
        archive.Clean();
        benchmark::DoNotOptimize(record->m_Body.m_bValid);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

template <class TRecord>
void Encode(benchmark::State& state, const std::string& text)
{
    auto record = std::make_unique<TRecord>();
    DecodeRecord(text, *record);
    std::vector<char> buffer(4u << 20);
    CSerializeXML archive;
    for (auto _ : state) {
        archive.Initialize(CSerializeXML::MODE_ENCODE, buffer.data(), static_cast<uint32_t>(buffer.size()));
        archive.Serialize(*record);
        archive.Flush();
        archive.Clean();
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_PicCfgDecode(benchmark::State& state) { Decode<CPacketPicCfg>(state, PicDocument()); }
void BM_Baseline_PicCfgTinyXmlParse(benchmark::State& state) { bench_support::TinyXmlParse(state, PicDocument()); }
void BM_PicCfgEncode(benchmark::State& state) { Encode<CPacketPicCfg>(state, PicDocument()); }
void BM_Baseline_PicCfgTinyXmlPrint(benchmark::State& state) { bench_support::TinyXmlPrint(state, PicDocument()); }
void BM_NetCfgDecode(benchmark::State& state) { Decode<CPacketNetCfg>(state, NetDocument()); }
void BM_Baseline_NetCfgTinyXmlParse(benchmark::State& state) { bench_support::TinyXmlParse(state, NetDocument()); }
void BM_NetCfgEncode(benchmark::State& state) { Encode<CPacketNetCfg>(state, NetDocument()); }
void BM_Baseline_NetCfgTinyXmlPrint(benchmark::State& state) { bench_support::TinyXmlPrint(state, NetDocument()); }
BENCHMARK(BM_PicCfgDecode);
BENCHMARK(BM_Baseline_PicCfgTinyXmlParse);
BENCHMARK(BM_PicCfgEncode);
BENCHMARK(BM_Baseline_PicCfgTinyXmlPrint);
BENCHMARK(BM_NetCfgDecode);
BENCHMARK(BM_Baseline_NetCfgTinyXmlParse);
BENCHMARK(BM_NetCfgEncode);
BENCHMARK(BM_Baseline_NetCfgTinyXmlPrint);

void PrintStaticSizes()
{
    printf("object sizes of the records kept as static objects:\n");
    printf("  CPacketPicCfg %zu, CPacketNetCfg %zu, CPacketNetManager %zu, CPacketRecordSchedule %zu,\n",
           sizeof(CPacketPicCfg), sizeof(CPacketNetCfg), sizeof(CPacketNetManager), sizeof(CPacketRecordSchedule));
    printf("  CPacketCompressCfg %zu, CPacketCompressCfgResolutionFrameRate %zu, CPacketPTZProCfg %zu, "
           "CPacketDecoderCfg %zu bytes\n",
           sizeof(CPacketCompressCfg), sizeof(CPacketCompressCfgResolutionFrameRate), sizeof(CPacketPTZProCfg),
           sizeof(CPacketDecoderCfg));
}

} // namespace

int main(int argc, char** argv)
{
    const size_t pic = PicDocument().size();
    const size_t net = NetDocument().size();
    bench_support::CRatioReporter reporter({{"BM_PicCfgDecode", "BM_Baseline_PicCfgTinyXmlParse", pic},
                                            {"BM_PicCfgEncode", "BM_Baseline_PicCfgTinyXmlPrint", pic},
                                            {"BM_NetCfgDecode", "BM_Baseline_NetCfgTinyXmlParse", net},
                                            {"BM_NetCfgEncode", "BM_Baseline_NetCfgTinyXmlPrint", net}},
                                           PrintStaticSizes);
    return bench_support::RunWithRatios(argc, argv, reporter);
}
