// The translation's copy between a host block and its record, for every row of the
// configuration id table that moves a record (the rows the areas register, so a new
// area shows up by itself): per call, each direction, beside TinyXML's parse of that
// row's document in the same run. Then the peak heap of one get of the largest row
// through the exports against the emulated device, and the heap a login keeps after a
// set and a get of every row.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "bench_console.h"
#include "bench_rawlogin.h"
#include "cfginfopacket.h"
#include "cfginfotranslation.h"
#include "cfgpacketdefine.h"
#include "cfgrecords/cfg_support.h"
#include "emulator/emulatorclient.h"
#include "kestrion.h"

// ---- the heap in use, for the whole process ----------------------------------------------

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_peak{0};

void* Take(size_t size)
{
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p != nullptr) {
        const int64_t now = g_live.fetch_add(static_cast<int64_t>(malloc_usable_size(p))) +
                            static_cast<int64_t>(malloc_usable_size(p));
        int64_t peak = g_peak.load(std::memory_order_relaxed);
        while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
        }
    }
    return p;
}
void Give(void* p)
{
    if (p != nullptr)
        g_live.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)));
    std::free(p);
}
} // namespace

void* operator new(size_t size)
{
    void* p = Take(size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Take(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Take(size); }
void operator delete(void* p) noexcept { Give(p); }
void operator delete[](void* p) noexcept { Give(p); }
void operator delete(void* p, size_t) noexcept { Give(p); }
void operator delete[](void* p, size_t) noexcept { Give(p); }

namespace {

using ZEP_CmdPacket::CfgHostField;
using ZEP_CmdPacket::CfgHostForm;
using ZEP_CmdPacket::CfgRow;
using ZEP_NWCommunicationEngine::IPacketBase;
using Clock = std::chrono::steady_clock;

// One row with what its benchmarks need.
struct Subject {
    std::string name; // "get/set/selector"
    const CfgRow* row = nullptr;
    std::vector<uint8_t> host;
    std::string document; // the record as a set sends it
    double copyIn = 0, copyOut = 0, parse = 0; // ns per call
};
std::vector<Subject> g_subjects;

// The record of a row: its local record, or a fresh one of its static record's class.
IPacketBase* MakeRecord(const CfgRow& row)
{
    if (row.make != nullptr)
        return row.make();
    const ZEP_CmdPacket::CfgAreaList list = ZEP_CmdPacket::CfgAreas();
    for (uint32_t a = 0; a < list.count; ++a)
        for (uint32_t s = 0; s < list.areas[a]->staticCount; ++s)
            if (list.areas[a]->statics[s].index == row.staticIndex)
                return list.areas[a]->statics[s].make();
    return nullptr;
}

// Fills a host block so that its document carries every record: 1 in every block's
// first word and in every number the form names, a short text in every text.
void Seed(const CfgHostForm& form, uint8_t* host)
{
    const uint32_t one = 1;
    if (form.size >= 4)
        std::memcpy(host, &one, 4);
    for (uint32_t i = 0; i < form.count; ++i) {
        const CfgHostField& f = form.fields[i];
        switch (f.kind) {
        case ZEP_CmdPacket::CFG_COPY_NUMBER:
            host[f.host] = 1;
            break;
        case ZEP_CmdPacket::CFG_COPY_TEXT:
        case ZEP_CmdPacket::CFG_COPY_BOUNDED:
            std::snprintf(reinterpret_cast<char*>(host + f.host), f.width, "%s", "text-of-a-field");
            break;
        case ZEP_CmdPacket::CFG_COPY_RECORD:
            Seed(*f.form, host + f.host);
            break;
        case ZEP_CmdPacket::CFG_COPY_ARRAY:
            for (uint32_t k = 0; k < f.count; ++k)
                Seed(*f.form, host + f.host + k * f.stride);
            break;
        default:
            break;
        }
    }
}

// The copy a call of the translation makes for a row, in one direction: the form's
// fields and what the row's hook copies at that point (set: after the form, before the
// encode; get: after the decode and the form), on a configuration body of its own.
class Copier {
public:
    Copier(const Subject& s, IPacketBase& record, bool get)
        : m_Row(*s.row), m_Record(record), m_Buffer(s.document.begin(), s.document.end()),
          m_Call{m_Archive, m_Body, &record, get}
    {
        m_Buffer.resize(std::max<size_t>(m_Buffer.size() + 1, 4096), '\0');
        m_Archive.Initialize(get ? ZEP_SerializeObject::CSerializeXML::MODE_DECODE
                                 : ZEP_SerializeObject::CSerializeXML::MODE_ENCODE,
                             m_Buffer.data(), static_cast<uint32_t>(m_Buffer.size()));
        m_Body.MainCommand = get ? m_Row.getId : m_Row.setId;
        m_Body.AssistCommand = m_Row.selector;
        m_Body.ConfigLen = static_cast<uint32_t>(s.host.size());
        std::memcpy(m_Body.m_acConfig, s.host.data(), s.host.size());
        m_Body.MarkUsed(static_cast<uint32_t>(s.host.size()));
        if (m_Row.hook != nullptr)
            m_Body.MarkUsed(ZEP_CmdPacket::CPacketCfgInfo::CONFIG_BUFFER_SIZE);
    }
    ~Copier() { m_Archive.Clean(); }
    void Once()
    {
        uint8_t* host = Host();
        ZEP_CmdPacket::CfgCopyForm(*m_Row.form, m_Record, host, m_Call.get);
        if (m_Row.hook != nullptr)
            m_Row.hook(m_Call, m_Call.get ? ZEP_CmdPacket::CFG_ROW_AFTER : ZEP_CmdPacket::CFG_ROW_BEFORE);
    }
    uint8_t* Host() { return reinterpret_cast<uint8_t*>(m_Body.m_acConfig); }

private:
    const CfgRow& m_Row;
    IPacketBase& m_Record;
    std::vector<char> m_Buffer;
    ZEP_SerializeObject::CSerializeXML m_Archive;
    ZEP_CmdPacket::CPacketCfgInfo m_Body;
    ZEP_CmdPacket::CfgCall m_Call;
};

std::string Compact(const std::string& text)
{
    TiXmlDocument doc;
    doc.Parse(text.c_str());
    if (doc.RootElement() == nullptr)
        return std::string();
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    doc.RootElement()->Accept(&printer);
    return printer.Str();
}

void Collect()
{
    const ZEP_CmdPacket::CfgAreaList list = ZEP_CmdPacket::CfgAreas();
    for (uint32_t a = 0; a < list.count; ++a) {
        for (uint32_t r = 0; r < list.areas[a]->rowCount; ++r) {
            const CfgRow& row = list.areas[a]->rows[r];
            if (row.form == nullptr)
                continue;
            std::unique_ptr<IPacketBase> record(MakeRecord(row));
            if (record == nullptr)
                continue;
            Subject s;
            char name[64];
            std::snprintf(name, sizeof name, "%u/%u/0x%X", row.getId, row.setId, row.selector);
            s.name = name;
            s.row = &row;
            s.host.assign(row.form->size, 0);
            Seed(*row.form, s.host.data());
            Copier copier(s, *record, false);
            copier.Once();
            if (row.caption != nullptr)
                record->SetCaption(row.caption);
            s.document = cfg_test::EncodeRecord(*record);
            g_subjects.push_back(std::move(s));
        }
    }
}

// Host block into the record (a set's copy) or the record into the host block (a get's).
void BM_Copy(benchmark::State& state, size_t index, bool get)
{
    Subject& s = g_subjects[index];
    std::unique_ptr<IPacketBase> record(MakeRecord(*s.row));
    Copier fill(s, *record, false);
    fill.Once();
    Copier copier(s, *record, get);
    for (auto _ : state) {
        copier.Once();
        benchmark::DoNotOptimize(copier.Host());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * s.row->form->size);
    state.SetLabel(s.row->form->name);
}

void BM_Parse(benchmark::State& state, size_t index)
{
    Subject& s = g_subjects[index];
    for (auto _ : state) {
        TiXmlDocument document;
        document.Parse(s.document.c_str());
        benchmark::DoNotOptimize(document.RootElement());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.document.size()));
}

// Keeps each run's time per iteration for the table printed at the end.
class Keeper : public benchmark::ConsoleReporter {
public:
    Keeper() : benchmark::ConsoleReporter(benchmark::ConsoleReporter::OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.iterations == 0 || run.error_occurred)
                continue;
            const double ns = run.GetAdjustedRealTime() *
                              (run.time_unit == benchmark::kNanosecond ? 1.0
                               : run.time_unit == benchmark::kMicrosecond ? 1e3
                                                                          : 1e6);
            const std::string& name = run.run_name.function_name;
            for (size_t i = 0; i < g_subjects.size(); ++i) {
                Subject& s = g_subjects[i];
                if (name == "BM_CfgCopy/set/" + s.name)
                    s.copyIn = ns;
                else if (name == "BM_CfgCopy/get/" + s.name)
                    s.copyOut = ns;
                else if (name == "BM_CfgCopy/parse/" + s.name)
                    s.parse = ns;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// The device holds the row's record: written through the exports where the row has a
// set, else put as a document (false when the device takes neither).
bool Hold(uint32_t login, const Subject& s, kst_emu::Emulator& device)
{
    if (s.row->setId != 0) {
        std::vector<uint8_t> room(sizeof(KestrionCfgInfoBlockV2) + s.host.size());
        auto* head = reinterpret_cast<KestrionCfgInfoBlockV2*>(room.data());
        head->mainCommand = s.row->setId;
        head->assistCommand = s.row->selector;
        head->configLen = static_cast<uint32_t>(s.host.size());
        std::memcpy(room.data() + sizeof *head, s.host.data(), s.host.size());
        return Kestrion_SetConfigV2(login, head) == 0;
    }
    char line[96];
    std::snprintf(line, sizeof line, "config put %u %u len=%u ", s.row->getId, s.row->selector,
                  static_cast<unsigned>(s.host.size()));
    return device.Ok(line + Compact(s.document));
}

// One get of the row through the exports: the most heap in use at once during the
// call, above what was in use before it.
int64_t PeakOfGet(uint32_t login, const Subject& s)
{
    std::vector<uint8_t> room(sizeof(KestrionCfgInfoBlockV2) + s.host.size());
    auto* head = reinterpret_cast<KestrionCfgInfoBlockV2*>(room.data());
    head->mainCommand = s.row->getId;
    head->assistCommand = s.row->selector;
    head->configLen = static_cast<uint32_t>(s.host.size());
    Kestrion_GetConfigV2(login, head); // a first call makes what a login keeps
    const int64_t before = g_live.load();
    g_peak.store(before);
    if (Kestrion_GetConfigV2(login, head) != 0)
        return -1;
    return g_peak.load() - before;
}

// The same for TinyXML's parse of the row's document alone.
int64_t PeakOfParse(const Subject& s)
{
    const int64_t before = g_live.load();
    g_peak.store(before);
    {
        TiXmlDocument document;
        document.Parse(s.document.c_str());
        benchmark::DoNotOptimize(document.RootElement());
    }
    return g_peak.load() - before;
}

// What a login keeps of the configuration areas: the heap in use after every row was
// written (where it has a set) and read once, above the heap of the fresh login. A first
// round on another login warms the library's pools, so that only the login's share counts.
int64_t KeptByLogin(uint16_t port, kst_emu::Emulator& device)
{
    int64_t kept = 0;
    for (int round = 0; round < 2; ++round) {
        uint32_t login = 0;
        Kestrion_Stop();
        if (!benchraw::LibraryLogin(port, &login))
            return -1;
        const int64_t before = g_live.load();
        for (const Subject& s : g_subjects) {
            if (s.row->getId == 0 || !Hold(login, s, device))
                continue;
            std::vector<uint8_t> room(sizeof(KestrionCfgInfoBlockV2) + s.host.size());
            auto* head = reinterpret_cast<KestrionCfgInfoBlockV2*>(room.data());
            head->mainCommand = s.row->getId;
            head->assistCommand = s.row->selector;
            head->configLen = static_cast<uint32_t>(s.host.size());
            Kestrion_GetConfigV2(login, head);
        }
        kept = g_live.load() - before;
        Kestrion_UserLogout(login);
    }
    return kept;
}

} // namespace

int main(int argc, char** argv)
{
    benchconsole::Console console;
    if (!benchconsole::Begin(&argc, argv, console))
        return 1;
    FILE* out = console.File();
    Collect();
    for (size_t i = 0; i < g_subjects.size(); ++i) {
        const std::string& n = g_subjects[i].name;
        benchmark::RegisterBenchmark(("BM_CfgCopy/set/" + n).c_str(), BM_Copy, i, false)->MinTime(0.05);
        benchmark::RegisterBenchmark(("BM_CfgCopy/get/" + n).c_str(), BM_Copy, i, true)->MinTime(0.05);
        benchmark::RegisterBenchmark(("BM_CfgCopy/parse/" + n).c_str(), BM_Parse, i)->MinTime(0.05);
    }
    Keeper keeper;
    keeper.SetOutputStream(&console.Stream());
    keeper.SetErrorStream(&console.Stream());
    benchmark::RunSpecifiedBenchmarks(&keeper);
    console.Stream().flush();
    benchmark::Shutdown();

    std::fprintf(out, "\ntranslation copy per call beside TinyXML's parse of the row's document\n");
    std::fprintf(out, "%-18s %-34s %8s %9s %10s %10s %10s %8s %8s\n", "get/set/selector", "host form", "bytes",
                 "doc bytes", "set ns", "get ns", "parse ns", "set/par", "get/par");
    for (const Subject& s : g_subjects) {
        if (s.parse <= 0)
            continue;
        std::fprintf(out, "%-18s %-34s %8u %9zu %10.0f %10.0f %10.0f %8.3f %8.3f\n", s.name.c_str(),
                     s.row->form->name, s.row->form->size, s.document.size(), s.copyIn, s.copyOut, s.parse,
                     s.copyIn / s.parse, s.copyOut / s.parse);
    }
    kst_emu::Emulator device;
    if (!device.Start(benchraw::DeviceArgs(99))) {
        std::fprintf(out, "bench_cfg_copy: the emulated device did not start: %s\n", device.LastError().c_str());
        return 1;
    }
    uint32_t login = 0;
    if (!benchraw::LibraryLogin(device.CommandPort(), &login)) {
        std::fprintf(out, "bench_cfg_copy: no login\n");
        return 1;
    }
    // The largest row that reads a record the device can be given.
    std::vector<const Subject*> bySize;
    for (const Subject& s : g_subjects)
        if (s.row->getId != 0)
            bySize.push_back(&s);
    std::sort(bySize.begin(), bySize.end(),
              [](const Subject* a, const Subject* b) { return a->row->form->size > b->row->form->size; });
    for (const Subject* s : bySize) {
        if (!Hold(login, *s, device))
            continue;
        const int64_t get = PeakOfGet(login, *s);
        std::fprintf(out,
                     "configuration get %s (%s, %u host bytes, %zu document bytes): peak heap %lld bytes above the "
                     "heap before the call; TinyXML's parse of the document alone %lld bytes\n",
                     s->name.c_str(), s->row->form->name, s->row->form->size, s->document.size(),
                     static_cast<long long>(get), static_cast<long long>(PeakOfParse(*s)));
        break;
    }
    Kestrion_UserLogout(login);
    std::fprintf(out, "configuration records a login keeps after a set and a get of every row: %lld bytes\n",
                 static_cast<long long>(KeptByLogin(device.CommandPort(), device)));
    Kestrion_Stop();
    device.Stop();
    return 0;
}
