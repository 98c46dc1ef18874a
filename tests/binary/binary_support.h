// Shared test fixtures of the binary area: a capture of the log's debugger sink and a
// big-endian writer of our own, independent of the library's archive.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "trace.h"

namespace binarytest {

class LogCapture {
public:
    LogCapture()
    {
        Clear();
        ZEP_System::SetDebugOutputHook(&LogCapture::Hook);
    }
    ~LogCapture() { ZEP_System::SetDebugOutputHook(nullptr); }

    static void Clear()
    {
        std::lock_guard<std::mutex> guard(Lock());
        Store().clear();
    }
    static std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> guard(Lock());
        return Store();
    }
    // Lines that contain every one of the given fragments.
    static size_t Count(std::initializer_list<const char*> fragments)
    {
        size_t n = 0;
        for (const std::string& line : Lines()) {
            bool all = true;
            for (const char* f : fragments)
                all = all && line.find(f) != std::string::npos;
            n += all ? 1 : 0;
        }
        return n;
    }

private:
    static void Hook(const char* line)
    {
        std::lock_guard<std::mutex> guard(Lock());
        Store().emplace_back(line);
    }
    static std::mutex& Lock()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& Store()
    {
        static std::vector<std::string> s;
        return s;
    }
};

typedef std::vector<uint8_t> Bytes;

inline void PutU32(Bytes& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

inline void PutU16(Bytes& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// A command packet: the 36-byte header, then the body.
inline Bytes CommandPacket(uint32_t serial, uint32_t flag, const Bytes& body, uint32_t magic = 0x05011154,
                           uint32_t version = 0x1001)
{
    Bytes out;
    PutU32(out, magic);
    PutU32(out, version);
    PutU32(out, serial);
    PutU32(out, flag);
    PutU32(out, static_cast<uint32_t>(body.size()));
    PutU32(out, 3);
    PutU32(out, 0);
    PutU32(out, 0);
    PutU32(out, 0);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A media packet header with the given lengths (the body is not appended).
inline Bytes MediaHeader(uint32_t depict, uint32_t data, uint32_t magic = 0x05011150, uint32_t version = 0x1001,
                         uint32_t segments = 0)
{
    Bytes out;
    PutU32(out, magic);
    PutU32(out, version);
    PutU32(out, depict);
    PutU32(out, data);
    PutU32(out, 3);
    PutU32(out, segments);
    PutU32(out, 0);
    PutU32(out, 0);
    return out;
}

// A single media packet: header, depict bytes, data bytes; content derived from seed.
inline Bytes MediaPacket(uint32_t depict, uint32_t data, uint32_t seed)
{
    Bytes out = MediaHeader(depict, data);
    out.reserve(out.size() + depict + data);
    for (uint64_t i = 0; i < static_cast<uint64_t>(depict) + data; ++i)
        out.push_back(static_cast<uint8_t>((i * 131u + seed * 7u + (i >> 8)) & 0xFF));
    return out;
}

inline std::string Hex(const uint8_t* p, size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        if (i != 0)
            s += ' ';
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

inline std::string Hex(const Bytes& b)
{
    return Hex(b.data(), b.size());
}

} // namespace binarytest
