// XML encode and decode of a record holding an array of 512 records, each beside
// the XML library's own print and parse of the same document; the ratios are
// printed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "ratio_reporter.h"
#include "xml_baselines.h"
#include "serialize/xml_support.h"

using namespace xml_test;

namespace {

class CTable : public IPacketBase {
public:
    CTable() : IPacketBase(0) { m_Rows.SetCaption("Row"); }
    // One method serves both directions: the archive's mode decides whether the rows are written
    // or read.
    uint32_t Serialize(CSerializeXML& archive) override
    {
        archive & m_Rows;
        return 0;
    }
    uint32_t GetCaption(const char** caption) override
    {
        *caption = "ResAndFrameTableEx";
        return 0;
    }
    TSerializeXMLArray<CStandInItem, 512> m_Rows;
};

using CReply = TStandInReply<CTable>;

void Fill(CReply& reply)
{
    for (int i = 0; i < 512; ++i) {
        reply.m_Record.m_Rows[i].m_nValid = 1;
        // Unsigned arithmetic wraps modulo 2^32, so the ids spread over the range: row 1 gets
        // 2654435761 and row 2 gets 1013904226. The levels below run from -256 to 255, which puts
        // negative numbers in the text too.
        reply.m_Record.m_Rows[i].m_dwId = static_cast<uint32_t>(i * 2654435761u);
        reply.m_Record.m_Rows[i].m_nLevel = i - 256;
        snprintf(reply.m_Record.m_Rows[i].m_acName, sizeof(reply.m_Record.m_Rows[i].m_acName), "row %d", i);
    }
}

// Built on the first call and kept for the whole run. main asks for its size before the benchmarks
// start, so building it never falls within a timed loop.
const std::string& Document()
{
    static const std::string text = [] {
        CReply reply;
        Fill(reply);
        return EncodeCommand(reply, 15);
    }();
    return text;
}

void BM_XmlEncode(benchmark::State& state)
{
    CReply reply;
    Fill(reply);
    std::vector<char> buffer(1u << 20);
    CSerializeXML archive;
    for (auto _ : state) {
        // Setting up and cleaning the archive count in the time; the record and the buffer are
        // made once, outside the loop. The ID matches the 15 that Document() encodes with.
        archive.Initialize(CSerializeXML::MODE_ENCODE, buffer.data(), static_cast<uint32_t>(buffer.size()));
        archive.SetAttributeValue(1, "Command", "ID", "15");
        archive << reply;
        archive.Flush();
        archive.Clean();
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Document().size()));
}
BENCHMARK(BM_XmlEncode);

// The library's print of the same document, already parsed.
void BM_Baseline_TinyXmlPrint(benchmark::State& state) { bench_support::TinyXmlPrint(state, Document()); }
BENCHMARK(BM_Baseline_TinyXmlPrint);

void BM_XmlDecode(benchmark::State& state)
{
    // A writable copy, reused by each pass, since Document() returns a const string.
    std::vector<char> buffer(Document().begin(), Document().end());
    CReply reply;
    CSerializeXML archive;
    for (auto _ : state) {
        archive.Initialize(CSerializeXML::MODE_DECODE, buffer.data(), static_cast<uint32_t>(buffer.size()));
        char id[64];
        // Read as the counterpart of the attribute the encode loop sets; the value is not used.
        archive.GetAttributeValue(1, "Command", "ID", id, sizeof(id));
        archive >> reply;
        archive.Clean();
        benchmark::DoNotOptimize(reply.m_Record.m_Rows[511].m_dwId);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Document().size()));
}
BENCHMARK(BM_XmlDecode);

// The library's parse of the same text.
void BM_Baseline_TinyXmlParse(benchmark::State& state) { bench_support::TinyXmlParse(state, Document()); }
BENCHMARK(BM_Baseline_TinyXmlParse);

} // namespace

int main(int argc, char** argv)
{
    // The names must match the registered functions exactly: the reporter looks times up by name
    // and skips a pair it cannot find. A ratio above 1 means slower than TinyXML.
    bench_support::CRatioReporter reporter({{"BM_XmlEncode", "BM_Baseline_TinyXmlPrint", Document().size()},
                                            {"BM_XmlDecode", "BM_Baseline_TinyXmlParse", Document().size()}});
    return bench_support::RunWithRatios(argc, argv, reporter);
}
