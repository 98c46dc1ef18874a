// The XML library's own parse and print of a document: the baselines of the XML
// benchmarks, timed the same way as the archive's decode and encode.
#pragma once
#include <benchmark/benchmark.h>

#include <string>

#include <tinyxml.h>

namespace bench_support {

inline void TinyXmlParse(benchmark::State& state, const std::string& text)
{
    for (auto _ : state) {
        TiXmlDocument document;
        document.Parse(text.c_str());
        benchmark::DoNotOptimize(document.RootElement());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// Prints the parsed document as the archive prints its own.
inline void TinyXmlPrint(benchmark::State& state, const std::string& text)
{
    TiXmlDocument document;
    document.Parse(text.c_str());
    for (auto _ : state) {
        TiXmlPrinter printer;
        printer.SetIndent("    ");
        printer.SetLineBreak("\n");
        document.Accept(&printer);
        benchmark::DoNotOptimize(printer.CStr());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

} // namespace bench_support
