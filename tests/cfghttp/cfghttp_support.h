// A started library beside the emulated device's web server, with the library's own
// log lines, the pages set by control lines and the requests the server saw.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "config/config_support.h"
#include "emulator/emulatorclient.h"
#include "kestrion.h"
#include "trace.h"

namespace cfghttp_test {

// The library's own log lines, as the configuration tests gather them.
using config_test::LibraryLog;

// "%XX" for every byte that a control word cannot carry as it is.
inline std::string Percent(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c > 0x20 && c < 0x7F && c != '%' && c != '"' && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            out += escape;
        }
    }
    return out;
}

class HttpFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZEP_System::SetDebugOutputHook(&LibraryLog::Hook);
        LibraryLog::Get().Clear();
        ASSERT_TRUE(m_Emu.Start()) << m_Emu.LastError();
        ASSERT_NE(m_Emu.HttpPort(), 0);
        ASSERT_EQ(Kestrion_Start(), 0u);
    }
    void TearDown() override
    {
        Kestrion_Stop();
        ZEP_System::SetDebugOutputHook(nullptr);
    }

    // "127.0.0.1:PORT" of the web server.
    std::string Host() const { return "127.0.0.1:" + std::to_string(m_Emu.HttpPort()); }

    // Serves body at path with the further control words given.
    void Serve(const std::string& path, const std::string& body, const std::string& words = "")
    {
        ASSERT_TRUE(m_Emu.Ok("http page " + path + " " + words + (body.empty() ? "" : " body=" + Percent(body))))
            << m_Emu.LastError();
    }

    // The request lines the server logged so far ("GET /Config.html HTTP/1.1").
    std::vector<std::string> Requests()
    {
        std::vector<std::string> lines;
        for (const std::string& line : m_Emu.LogLines("HTTP REQ"))
            lines.push_back(kst_emu::LogField(line, "line"));
        return lines;
    }

    kst_emu::Emulator m_Emu;
};

} // namespace cfghttp_test
