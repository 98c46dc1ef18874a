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

#include "cfg_bench.h"
#include "cfgrecords/cfg_golden.h"
#include "ratio_reporter.h"
#include "xml_baselines.h"

using namespace cfg_test;
using namespace ZEP_CmdPacket;

namespace {

// Without a lattice to cut, so that no log line is timed.
const std::string& PicDocument()
{
    // The document is built on the first call and kept for the whole run, so the picture form's
    // decode, encode, parse and print all work on the same bytes and none of them pays for the
    // build more than once.
    static const std::string text = MakeGolden(WritePicCfg(false)).document;
    return text;
}

const std::string& NetDocument()
{
    // Built once like PicDocument; callers hold a reference into this static, which stays valid
    // until the process ends.
    static const std::string text = MakeGolden(WriteNetCfg()).document;
    return text;
}

// Each record benchmark is followed by its TinyXML counterpart on the same text: decode beside
// parse, encode beside print. The reporter in main pairs them by function name, given as strings,
// so a renamed function needs its string changed there too.
void BM_PicCfgDecode(benchmark::State& state) { bench_support::RecordDecode<CPacketPicCfg>(state, PicDocument()); }
void BM_Baseline_PicCfgTinyXmlParse(benchmark::State& state) { bench_support::TinyXmlParse(state, PicDocument()); }
void BM_PicCfgEncode(benchmark::State& state) { bench_support::RecordEncode<CPacketPicCfg>(state, PicDocument()); }
void BM_Baseline_PicCfgTinyXmlPrint(benchmark::State& state) { bench_support::TinyXmlPrint(state, PicDocument()); }
void BM_NetCfgDecode(benchmark::State& state) { bench_support::RecordDecode<CPacketNetCfg>(state, NetDocument()); }
void BM_Baseline_NetCfgTinyXmlParse(benchmark::State& state) { bench_support::TinyXmlParse(state, NetDocument()); }
void BM_NetCfgEncode(benchmark::State& state) { bench_support::RecordEncode<CPacketNetCfg>(state, NetDocument()); }
void BM_Baseline_NetCfgTinyXmlPrint(benchmark::State& state) { bench_support::TinyXmlPrint(state, NetDocument()); }
BENCHMARK(BM_PicCfgDecode);
BENCHMARK(BM_Baseline_PicCfgTinyXmlParse);
BENCHMARK(BM_PicCfgEncode);
BENCHMARK(BM_Baseline_PicCfgTinyXmlPrint);
BENCHMARK(BM_NetCfgDecode);
BENCHMARK(BM_Baseline_NetCfgTinyXmlParse);
BENCHMARK(BM_NetCfgEncode);
BENCHMARK(BM_Baseline_NetCfgTinyXmlPrint);

// Handed to the reporter in main as a callback. sizeof counts the object alone, so memory that a
// record's members hold on the heap is not in these figures.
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
    // Asking for the sizes here also builds both documents before a benchmark starts, which keeps
    // that work out of the first timed run.
    const size_t pic = PicDocument().size();
    const size_t net = NetDocument().size();
    // Each entry names the measured benchmark, its baseline and the document's size in bytes. The
    // compiler cannot check the names against the functions registered above.
    bench_support::CRatioReporter reporter({{"BM_PicCfgDecode", "BM_Baseline_PicCfgTinyXmlParse", pic},
                                            {"BM_PicCfgEncode", "BM_Baseline_PicCfgTinyXmlPrint", pic},
                                            {"BM_NetCfgDecode", "BM_Baseline_NetCfgTinyXmlParse", net},
                                            {"BM_NetCfgEncode", "BM_Baseline_NetCfgTinyXmlPrint", net}},
                                           PrintStaticSizes);
    return bench_support::RunWithRatios(argc, argv, reporter);
}
