// What the configuration benchmarks that time calls one by one share: the p50 and
// p99 of a loop's samples, kept by name for the summary lines, and the library's own
// document of a request, for a raw loop to send as it is.
#pragma once
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "packetrender.h"
#include "serializexml/serializexml.h"

namespace bench_support {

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

// The request's command document as the library renders it.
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

} // namespace bench_support
