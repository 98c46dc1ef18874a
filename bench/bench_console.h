// The console a benchmark's figures go to: the standard output it was started with, opened
// once. The library logs on standard output; while the figures are taken that descriptor
// goes to /dev/null (KST_BENCH_LOG=1 keeps the log lines). The tables of the benchmark
// library and the summaries written with fprintf share one FILE, so a run sent to a file
// keeps every line in the order it was written.
#pragma once
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <streambuf>

namespace benchconsole {

// A stream buffer that writes through a FILE.
class FileBuffer : public std::streambuf {
public:
    explicit FileBuffer(FILE* file) : m_File(file) {}

protected:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        return std::fputc(traits_type::to_char_type(c), m_File) == EOF ? traits_type::eof() : c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        return static_cast<std::streamsize>(std::fwrite(s, 1, static_cast<size_t>(n), m_File));
    }
    int sync() override { return std::fflush(m_File) == 0 ? 0 : -1; }

private:
    FILE* m_File;
};

class Console {
public:
    Console() = default;
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
    ~Console() { Close(); }

    // Takes standard output for the figures and sends the library's log away.
    bool Open()
    {
        std::fflush(stdout);
        const int console = ::dup(1);
        if (console < 0)
            return false;
        m_File = ::fdopen(console, "w");
        if (m_File == nullptr) {
            ::close(console);
            return false;
        }
        std::setvbuf(m_File, nullptr, _IOLBF, 0);
        m_Buffer = new FileBuffer(m_File);
        m_Stream.rdbuf(m_Buffer);
        const char* keep = std::getenv("KST_BENCH_LOG");
        if (keep == nullptr || std::strcmp(keep, "1") != 0) {
            const int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
            if (devnull >= 0) {
                ::dup2(devnull, 1);
                ::close(devnull);
            }
        }
        return true;
    }

    // Runs the registered benchmarks with their tables on this console, in colour only
    // when it is a terminal.
    void RunBenchmarks()
    {
        const bool terminal = ::isatty(::fileno(m_File)) == 1;
        benchmark::ConsoleReporter reporter(terminal ? benchmark::ConsoleReporter::OO_Defaults
                                                     : benchmark::ConsoleReporter::OO_Tabular);
        reporter.SetOutputStream(&m_Stream);
        reporter.SetErrorStream(&m_Stream);
        benchmark::RunSpecifiedBenchmarks(&reporter);
        m_Stream.flush();
    }

    FILE* File() const { return m_File; }
    std::ostream& Stream() { return m_Stream; }

    // Gives standard output back to the FILE's descriptor and closes it.
    void Close()
    {
        if (m_File == nullptr)
            return;
        m_Stream.flush();
        std::fflush(stdout);
        ::dup2(::fileno(m_File), 1);
        m_Stream.rdbuf(nullptr);
        delete m_Buffer;
        m_Buffer = nullptr;
        std::fclose(m_File);
        m_File = nullptr;
    }

private:
    FILE* m_File = nullptr;
    FileBuffer* m_Buffer = nullptr;
    std::ostream m_Stream{nullptr};
};

// The start of a benchmark's main: the benchmark library takes its arguments, then the
// console opens; false when either fails.
inline bool Begin(int* argc, char** argv, Console& console)
{
    benchmark::Initialize(argc, argv);
    return !benchmark::ReportUnrecognizedArguments(*argc, argv) && console.Open();
}

} // namespace benchconsole
