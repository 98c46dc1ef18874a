// What the configuration benchmarks through the exports share: p50 and p99 of a run of
// timed calls, the library's own document of a request, and the raw loop that sends
// those bytes on a connection of its own, reads the reply whole and has TinyXML parse
// the reply and print the request (the work no client can skip).
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "emulator/rawpeer.h"
#include "interface/ipacketbase.h"
#include "packetrender.h"
#include "serializexml/serializexml.h"

namespace cfgexchange {

using Clock = std::chrono::steady_clock;

struct Figures {
    double p50 = 0, p99 = 0;
};

inline double Micros(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::micro>(b - a).count();
}

// The samples' p50 and p99 as the benchmark's counters and under `name` in `figures`.
inline void Record(std::map<std::string, Figures>& figures, const std::string& name, std::vector<double>& samples,
                   benchmark::State& state)
{
    std::sort(samples.begin(), samples.end());
    Figures f;
    if (!samples.empty()) {
        f.p50 = samples[samples.size() / 2];
        f.p99 = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    }
    state.counters["p50_us"] = f.p50;
    state.counters["p99_us"] = f.p99;
    figures[name] = f;
}

// The library's own document of a request, for the raw loop to send.
inline std::string RequestDocument(ZEP_NWCommunicationEngine::IPacketBase& packet)
{
    std::vector<char> buffer(0x80000);
    ZEP_SerializeObject::CSerializeXML archive;
    archive.Initialize(ZEP_SerializeObject::CSerializeXML::MODE_ENCODE, buffer.data(),
                       static_cast<uint32_t>(buffer.size()));
    ZEP_NWCommunicationEngine::CPacketRender render;
    uint32_t length = 0;
    render.Encoder(archive, &length, &packet);
    archive.Clean();
    return std::string(buffer.data(), length > 0 ? length - 1 : 0);
}

// `calls` exchanges of `text` on a logged-in connection, each timed into *samples with
// TinyXML's parse of the reply and parse and print of the request; the last reply in
// *reply. False when an exchange failed.
inline bool RawExchanges(rawpeer::Peer& peer, const std::string& text, uint32_t calls, std::vector<double>* samples,
                         std::string* reply)
{
    samples->reserve(calls);
    std::string h;
    for (uint32_t i = 0; i < calls; ++i) {
        const auto a = Clock::now();
        if (!peer.Send(rawpeer::Packet(10 + i, text)) || !peer.ReadPacket(5000, &h, reply))
            return false;
        TiXmlDocument answer;
        answer.Parse(reply->c_str());
        TiXmlDocument request;
        request.Parse(text.c_str());
        TiXmlPrinter printer;
        printer.SetIndent("    ");
        request.Accept(&printer);
        benchmark::DoNotOptimize(printer.Size());
        samples->push_back(Micros(a, Clock::now()));
    }
    return true;
}

} // namespace cfgexchange
