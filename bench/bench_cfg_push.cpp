// The set of the whole stream push form (375,624 bytes, 192 entries with texts at
// their longest) through the exports on one login of the emulated device: p50 and p99
// beside a raw loop in the same run that writes the same request bytes on a connection
// of its own, reads the same reply and has TinyXML parse the reply and parse and print
// the same document. Then the parts of the library's set alone: the translation's copy of the
// form, the copy and the record's encode, and TinyXML's print of the document.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "bench_console.h"
#include "bench_rawlogin.h"
#include "cfg_exchange.h"
#include "cfginfopacketpush.h"
#include "cfginfotranslation.h"
#include "cfgpacketdefine.h"
#include "emulator/emulatorclient.h"
#include "emulator/rawpeer.h"
#include "kestrion.h"
#include "packetrender.h"

namespace {

using cfgexchange::Clock;
using cfgexchange::Micros;

constexpr uint32_t kCalls = 300;
constexpr uint32_t kLoginFlag = 77;
constexpr uint32_t kSize = sizeof(KestrionCfgRTMPPush);

kst_emu::Emulator* g_device = nullptr;
uint32_t g_login = 0;
size_t g_documentBytes = 0;

std::map<std::string, cfgexchange::Figures> g_figures;

// Every entry on, every text at its longest (characters XML must escape included).
const std::vector<uint8_t>& HostBlock()
{
    static const std::vector<uint8_t> host = [] {
        std::vector<uint8_t> bytes(kSize, 0);
        KestrionCfgRTMPPush* push = reinterpret_cast<KestrionCfgRTMPPush*>(bytes.data());
        push->Valid = 1;
        KestrionCfgRTMPPushEntry* streams[] = {push->MainCfg, push->Sub1Cfg, push->Sub2Cfg,
                                               push->Sub3Cfg, push->Sub4Cfg, push->Sub5Cfg};
        for (int s = 0; s < 6; ++s) {
            for (int c = 0; c < KESTRION_CFG_PUSH_CHANNELS; ++c) {
                KestrionCfgRTMPPushEntry& e = streams[s][c];
                e.Valid = 1;
                e.enable = 1;
                e.status = static_cast<uint32_t>(s * 32 + c);
                const int n = std::snprintf(e.addr, sizeof e.addr, "rtmp://push%d.example/live/%d?k=a&b=", s, c);
                std::memset(e.addr + n, 'a', sizeof e.addr - 1 - static_cast<size_t>(n));
                std::memset(e.user, 'u', sizeof e.user - 1);
                std::memset(e.psw, 'p', sizeof e.psw - 1);
                const int m = std::snprintf(e.playurl, sizeof e.playurl, "http://play.example/%d/%d/", s, c);
                std::memset(e.playurl + m, 'q', sizeof e.playurl - 1 - static_cast<size_t>(m));
            }
        }
        push->support_dyn = 1;
        push->enable_dyn = 1;
        std::memset(push->push_url_server, 's', sizeof push->push_url_server - 1);
        return bytes;
    }();
    return host;
}

uint32_t SetOnce(std::vector<uint8_t>& room)
{
    auto* head = reinterpret_cast<KestrionCfgInfoBlockV2*>(room.data());
    std::memset(head, 0, sizeof *head);
    head->mainCommand = 188;
    head->assistCommand = 0xFFFFFFFFu;
    head->configLen = kSize;
    std::memcpy(room.data() + sizeof *head, HostBlock().data(), kSize);
    return Kestrion_SetConfigV2(g_login, head);
}

void BM_Library(benchmark::State& state)
{
    std::vector<uint8_t> room(sizeof(KestrionCfgInfoBlockV2) + kSize);
    for (auto _ : state) {
        std::vector<double> samples;
        samples.reserve(kCalls);
        for (uint32_t i = 0; i < kCalls; ++i) {
            const auto a = Clock::now();
            const uint32_t r = SetOnce(room);
            samples.push_back(Micros(a, Clock::now()));
            if (r != 0) {
                state.SkipWithError("a set failed");
                return;
            }
        }
        cfgexchange::Record(g_figures, "library", samples, state);
    }
}

// The library's own document of the set request, for the raw loop to send.
std::string RequestDocument()
{
    ZEP_CmdPacket::CPacketSetCfg request;
    request.m_CfgInfo.MainCommand = 188;
    request.m_CfgInfo.AssistCommand = 0xFFFFFFFFu;
    request.m_CfgInfo.ConfigLen = kSize;
    std::memcpy(request.m_CfgInfo.m_acConfig, HostBlock().data(), kSize);
    request.m_CfgInfo.MarkUsed(kSize);
    return cfgexchange::RequestDocument(request);
}

// The same bytes by hand: the request out, the reply read whole, TinyXML's parse of
// the reply and its parse and print of the request's document.
void BM_Raw(benchmark::State& state)
{
    const std::string text = RequestDocument();
    g_documentBytes = text.size();
    for (auto _ : state) {
        rawpeer::Peer peer(g_device->CommandPort());
        if (!benchraw::RawLogin(peer, 300, kLoginFlag)) {
            state.SkipWithError("raw login failed");
            return;
        }
        std::vector<double> samples;
        std::string reply;
        if (!cfgexchange::RawExchanges(peer, text, kCalls, &samples, &reply)) {
            state.SkipWithError("a raw exchange failed");
            return;
        }
        cfgexchange::Record(g_figures, "raw", samples, state);
    }
}

// The translation's copy of the host form into the record, alone.
void BM_Copy(benchmark::State& state)
{
    const ZEP_CmdPacket::CfgRow* row = ZEP_CmdPacket::CfgFindRow(false, 188, 0xFFFFFFFFu);
    if (row == nullptr || row->form == nullptr) {
        state.SkipWithError("no row");
        return;
    }
    std::unique_ptr<ZEP_CmdPacket::CPacketRTMPPushAllCfg> record(new ZEP_CmdPacket::CPacketRTMPPushAllCfg());
    std::vector<uint8_t> host = HostBlock();
    for (auto _ : state) {
        ZEP_CmdPacket::CfgCopyForm(*row->form, *record, host.data(), false);
        benchmark::DoNotOptimize(record->m_Body.m_bValid);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}

// The set request's document made from the host block: the copy and the encode.
void BM_Encode(benchmark::State& state)
{
    std::unique_ptr<ZEP_CmdPacket::CPacketSetCfg> request(new ZEP_CmdPacket::CPacketSetCfg());
    request->m_CfgInfo.MainCommand = 188;
    request->m_CfgInfo.AssistCommand = 0xFFFFFFFFu;
    request->m_CfgInfo.ConfigLen = kSize;
    std::memcpy(request->m_CfgInfo.m_acConfig, HostBlock().data(), kSize);
    request->m_CfgInfo.MarkUsed(kSize);
    std::vector<char> buffer(0x80000);
    ZEP_SerializeObject::CSerializeXML archive;
    ZEP_NWCommunicationEngine::CPacketRender render;
    for (auto _ : state) {
        archive.Initialize(ZEP_SerializeObject::CSerializeXML::MODE_ENCODE, buffer.data(),
                           static_cast<uint32_t>(buffer.size()));
        uint32_t length = 0;
        render.Encoder(archive, &length, request.get());
        archive.Clean();
        benchmark::DoNotOptimize(length);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(g_documentBytes));
}

// TinyXML's print of the same document.
void BM_TinyXmlPrint(benchmark::State& state)
{
    TiXmlDocument request;
    request.Parse(RequestDocument().c_str());
    for (auto _ : state) {
        TiXmlPrinter printer;
        printer.SetIndent("    ");
        request.Accept(&printer);
        benchmark::DoNotOptimize(printer.Size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(g_documentBytes));
}

} // namespace

int main(int argc, char** argv)
{
    benchconsole::Console console;
    if (!benchconsole::Begin(&argc, argv, console))
        return 1;
    FILE* out = console.File();
    kst_emu::Emulator device;
    if (!benchraw::StartDevice(console, device, kLoginFlag, &g_login, "bench_cfg_push"))
        return 1;
    g_device = &device;
    g_documentBytes = RequestDocument().size();

    benchmark::RegisterBenchmark("BM_ConfigPush/library/188/set", BM_Library)
        ->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ConfigPush/raw/188/set", BM_Raw)
        ->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ConfigPush/copy", BM_Copy)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_ConfigPush/encode", BM_Encode)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_ConfigPush/tinyxml_print", BM_TinyXmlPrint)->Unit(benchmark::kMicrosecond);
    console.RunBenchmarks();
    benchmark::Shutdown();

    const auto lib = g_figures.find("library");
    const auto raw = g_figures.find("raw");
    if (lib != g_figures.end() && raw != g_figures.end() && raw->second.p50 > 0)
        std::fprintf(out,
                     "configuration set 188/all (%u host bytes, %zu document bytes): library p50 %.1f us p99 %.1f us; "
                     "raw socket + TinyXML p50 %.1f us p99 %.1f us; ratio %.2f of raw\n",
                     kSize, g_documentBytes, lib->second.p50, lib->second.p99, raw->second.p50, raw->second.p99,
                     lib->second.p50 / raw->second.p50);
    Kestrion_UserLogout(g_login);
    Kestrion_Stop();
    device.Stop();
    return 0;
}
