// Decode and encode of the largest documents of the picture, push and device
// areas (the whole stream push with every text at its longest, the 512-item
// frame table, the regions of interest of 32 channels), each beside the XML
// library's own parse and print of the same text; and the copy of a decoded
// record into its host form beside the parse of its document.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kestrion.h"

#include "cfg_bench.h"
#include "cfginfopacketchannel.h"
#include "cfginfopacketisp.h"
#include "cfginfopacketpush.h"
#include "cfginfotranslation.h"
#include "ratio_reporter.h"
#include "xml_baselines.h"

using namespace cfg_test;
using namespace ZEP_CmdPacket;

namespace {

// The record's encoding carried in a reply.
std::string AsReply(IPacketBase& record)
{
    // Drops the first line of the encoding and puts the rest inside a Command element. Without a
    // line break find gives npos, npos + 1 wraps to 0, and the whole text is kept.
    const std::string text = EncodeRecord(record);
    return "<Command ID=\"15\">" + text.substr(text.find('\n') + 1) + "</Command>";
}

// Built on the first call and then returned by reference, so the record's benchmarks and TinyXML's
// work on the same string.
const std::string& PushDocument()
{
    static const std::string text = [] {
        auto push = std::make_unique<CPacketRTMPPushAllCfg>();
        push->m_Body.m_bValid = 1;
        // The fill stops one byte short, which gives the longest text the buffer can hold and
        // leaves the last byte for the terminator.
        memset(push->m_Body.push_url_server, 's', sizeof(push->m_Body.push_url_server) - 1);
        // Six arrays of 32 entries make 192 bodies, each with four full texts. The list holds
        // pointers so that the record's own arrays are filled, not copies.
        for (auto* array : {&push->MainCfg, &push->Sub1Cfg, &push->Sub2Cfg, &push->Sub3Cfg, &push->Sub4Cfg,
                            &push->Sub5Cfg})
            for (int i = 0; i < 32; ++i) {
                tagRTMPPushCfgBody& b = (*array)[i].m_Body;
                b.m_bValid = 1;
                // Only the top bit is set, which is 2147483648 as an unsigned number, ten digits
                // long.
                b.enable = b.status = 0x80000000u;
                memset(b.addr, 'a', sizeof(b.addr) - 1);
                memset(b.user, 'u', sizeof(b.user) - 1);
                memset(b.psw, 'p', sizeof(b.psw) - 1);
                memset(b.playurl, 'l', sizeof(b.playurl) - 1);
            }
        return AsReply(*push);
    }();
    return text;
}

const std::string& FrameTableDocument()
{
    static const std::string text = [] {
        auto table = std::make_unique<CPacketVXResolutionAndFrameCapTableEx>();
        table->m_Body.m_bValid = 1;
        // The index keeps the items distinct without changing their length: the first number runs
        // from -1000000 to -1000511, eight characters each time, and the other negative one
        // likewise from -2000000 to -2000511.
        for (int i = 0; i < 512; ++i)
            table->ResAndFrame[i].m_Body = tagVXResolutionAndFrameCapBody{1, -1000000 - i, 60, -2000000 - i, 30};
        return AsReply(*table);
    }();
    return text;
}

// Fills 32 channels with two streams of four regions each, 256 regions in all, so this document is
// deep where the frame table is flat.
const std::string& RoiDocument()
{
    static const std::string text = [] {
        auto roi = std::make_unique<CPacketStreamROICfgArray>();
        roi->m_Body.m_bValid = 1;
        for (int c = 0; c < 32; ++c) {
            CPacketStreamROIChannel& channel = roi->StreamROIChannel[c];
            // The two offsets mirror each other around zero: channel 0 gets -100000 and 100000,
            // channel 31 gets -100031 and 100031.
            channel.m_Body = tagStreamROIChannelBody{1, -100000 - c, 100000 + c};
            // Pointers let one loop fill both streams of the channel in place with the same
            // values.
            for (CPacketROICfg* stream : {&channel.MainSteamROICfg, &channel.SubSteamROICfg}) {
                stream->m_Body = tagROICfgBody{1, 1};
                for (int r = 0; r < 4; ++r)
                    stream->ROICfgChannel[r].m_Body = tagROIChnanelCfgBody{1, 5, 1919, 1079, 3839, 2159};
            }
        }
        return AsReply(*roi);
    }();
    return text;
}

// Each record benchmark stands beside a baseline on the same document, decode against parse and
// encode against print; main ties the pairs together by name.
void BM_PushDecode(benchmark::State& state) { bench_support::RecordDecode<CPacketRTMPPushAllCfg>(state, PushDocument()); }
void BM_Baseline_PushTinyXmlParse(benchmark::State& state) { bench_support::TinyXmlParse(state, PushDocument()); }
void BM_PushEncode(benchmark::State& state) { bench_support::RecordEncode<CPacketRTMPPushAllCfg>(state, PushDocument()); }
void BM_Baseline_PushTinyXmlPrint(benchmark::State& state) { bench_support::TinyXmlPrint(state, PushDocument()); }
void BM_FrameTableDecode(benchmark::State& state)
{
    bench_support::RecordDecode<CPacketVXResolutionAndFrameCapTableEx>(state, FrameTableDocument());
}
void BM_Baseline_FrameTableTinyXmlParse(benchmark::State& state)
{
    bench_support::TinyXmlParse(state, FrameTableDocument());
}
void BM_RoiDecode(benchmark::State& state) { bench_support::RecordDecode<CPacketStreamROICfgArray>(state, RoiDocument()); }
void BM_Baseline_RoiTinyXmlParse(benchmark::State& state) { bench_support::TinyXmlParse(state, RoiDocument()); }
void BM_RoiEncode(benchmark::State& state) { bench_support::RecordEncode<CPacketStreamROICfgArray>(state, RoiDocument()); }
void BM_Baseline_RoiTinyXmlPrint(benchmark::State& state) { bench_support::TinyXmlPrint(state, RoiDocument()); }

// The copy of the decoded 512-item table into its 10,244-byte host form.
void BM_FrameTableToHost(benchmark::State& state)
{
    // The table is decoded once before the loop, so the timed part is the copy alone.
    auto table = std::make_unique<CPacketVXResolutionAndFrameCapTableEx>();
    DecodeRecord(FrameTableDocument(), *table);
    // CfgCopyForm is given no length, so this block must be at least as large as the form it
    // fills.
    std::vector<uint8_t> host(sizeof(KestrionCfgResolutionAndFrameTableEx));
    // The row found is used at once, so this benchmark needs 107/0x800 to be in the table with a
    // form.
    const CfgHostForm& form = *CfgFindRow(true, 107, 0x800)->form;
    for (auto _ : state) {
        // The last argument picks the direction, true being record to host as in a get. Each pass
        // overwrites the same bytes.
        CfgCopyForm(form, *table, host.data(), true);
        // Nothing reads the block afterwards, so this keeps the compiler from dropping the copy.
        benchmark::DoNotOptimize(host.data());
    }
}

// The registered names are the function names, and the pairs in main repeat them as text, so a
// rename has to be made in both places.
BENCHMARK(BM_PushDecode);
BENCHMARK(BM_Baseline_PushTinyXmlParse);
BENCHMARK(BM_PushEncode);
BENCHMARK(BM_Baseline_PushTinyXmlPrint);
BENCHMARK(BM_FrameTableDecode);
BENCHMARK(BM_Baseline_FrameTableTinyXmlParse);
BENCHMARK(BM_FrameTableToHost);
BENCHMARK(BM_RoiDecode);
BENCHMARK(BM_Baseline_RoiTinyXmlParse);
BENCHMARK(BM_RoiEncode);
BENCHMARK(BM_Baseline_RoiTinyXmlPrint);

// Handed to the reporter as a callback. sizeof gives the record objects themselves, without any
// heap memory they may point to.
void PrintSizes()
{
    printf("object sizes: CPacketRTMPPushAllCfg %zu, CPacketVXResolutionAndFrameCapTableEx %zu, "
           "CPacketStreamROICfgArray %zu bytes\n",
           sizeof(CPacketRTMPPushAllCfg), sizeof(CPacketVXResolutionAndFrameCapTableEx),
           sizeof(CPacketStreamROICfgArray));
}

} // namespace

int main(int argc, char** argv)
{
    // Asking for the sizes also builds the three documents here, so no benchmark pays for that in
    // its time.
    const size_t push = PushDocument().size();
    const size_t frames = FrameTableDocument().size();
    const size_t roi = RoiDocument().size();
    // Each entry names the measured benchmark, its baseline and the document's size. The copy to
    // the host form has no counterpart in TinyXML, so it is set against the parse of the same
    // table.
    bench_support::CRatioReporter reporter({{"BM_PushDecode", "BM_Baseline_PushTinyXmlParse", push},
                                            {"BM_PushEncode", "BM_Baseline_PushTinyXmlPrint", push},
                                            {"BM_FrameTableDecode", "BM_Baseline_FrameTableTinyXmlParse", frames},
                                            {"BM_FrameTableToHost", "BM_Baseline_FrameTableTinyXmlParse", frames},
                                            {"BM_RoiDecode", "BM_Baseline_RoiTinyXmlParse", roi},
                                            {"BM_RoiEncode", "BM_Baseline_RoiTinyXmlPrint", roi}},
                                           PrintSizes);
    return bench_support::RunWithRatios(argc, argv, reporter);
}
