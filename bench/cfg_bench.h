// A configuration record's decode from and encode into a document, timed as the
// XML library's own parse and print of the same text (xml_baselines.h).
#pragma once
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "cfgrecords/cfg_support.h"

namespace bench_support {

// TRecord must be default constructible, be accepted by the archive's Serialize and have
// m_Body.m_bValid, which is handed to DoNotOptimize after each pass.
template <class TRecord>
void RecordDecode(benchmark::State& state, const std::string& text)
{
    std::vector<char> buffer(text.begin(), text.end());
    // The terminator is counted in the size given to the archive but not in the throughput: a text
    // of 1000 bytes is passed as 1001.
    buffer.push_back('\0');
    auto record = std::make_unique<TRecord>();
    ZEP_SerializeObject::CSerializeXML archive;
    for (auto _ : state) {
        archive.Initialize(ZEP_SerializeObject::CSerializeXML::MODE_DECODE, buffer.data(),
                           static_cast<uint32_t>(buffer.size()));
        archive.Serialize(*record);
        archive.Clean();
        benchmark::DoNotOptimize(record->m_Body.m_bValid);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

template <class TRecord>
void RecordEncode(benchmark::State& state, const std::string& text)
{
    auto record = std::make_unique<TRecord>();
    // The record is filled from the text before timing starts, so the loop encodes that content
    // and not a default record.
    cfg_test::DecodeRecord(text, *record);
    std::vector<char> buffer(4u << 20);
    ZEP_SerializeObject::CSerializeXML archive;
    for (auto _ : state) {
        archive.Initialize(ZEP_SerializeObject::CSerializeXML::MODE_ENCODE, buffer.data(),
                           static_cast<uint32_t>(buffer.size()));
        archive.Serialize(*record);
        archive.Flush();
        archive.Clean();
        benchmark::DoNotOptimize(buffer.data());
    }
    // Counts the length of the input text, not of the output written.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

} // namespace bench_support
