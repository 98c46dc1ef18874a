// The disk file wrapper and the INI reader over a device's configuration pages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "configini.h"
#include "file.h"
#include "trace.h"

using ZEP_System::CConfigIni;
using ZEP_System::CFile;

namespace {

std::mutex g_linesLock;
std::vector<std::string> g_lines;

void Capture(const char* line)
{
    std::lock_guard<std::mutex> guard(g_linesLock);
    g_lines.emplace_back(line);
}

class LoggedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Reset();
        ZEP_System::SetDebugOutputHook(Capture);
    }
    void TearDown() override { ZEP_System::SetDebugOutputHook(nullptr); }
    static void Reset()
    {
        std::lock_guard<std::mutex> guard(g_linesLock);
        g_lines.clear();
    }
    static std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> guard(g_linesLock);
        return g_lines;
    }
    static bool Logged(const std::string& piece)
    {
        for (const std::string& line : Lines())
            if (line.find(piece) != std::string::npos)
                return true;
        return false;
    }
};

// ---------------------------------------------------------------------------
// CFile

class CFileTest : public LoggedTest {
protected:
    void SetUp() override
    {
        LoggedTest::SetUp();
        char pattern[] = "/tmp/kst_file_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override
    {
        for (const std::string& f : m_files)
            unlink(f.c_str());
        rmdir(m_dir.c_str());
        LoggedTest::TearDown();
    }
    std::string Path(const char* name)
    {
        m_files.push_back(m_dir + "/" + name);
        return m_files.back();
    }
    static size_t OpenDescriptors()
    {
        size_t count = 0;
        for (int fd = 0; fd < 1024; ++fd)
            if (fcntl(fd, F_GETFD) != -1)
                ++count;
        return count;
    }

    std::string m_dir;
    std::vector<std::string> m_files;
};

TEST_F(CFileTest, WriteThenReadBackWithReversedEof)
{
    const std::string path = Path("data.bin");
    CFile file;
    ASSERT_EQ(file.create(path.c_str(), "wb"), 0u);
    const char payload[] = "0123456789abcdef"; // 16 bytes
    EXPECT_EQ(file.write(payload, 4, 4), 4u);
    EXPECT_EQ(file.flush(), 0);
    EXPECT_EQ(file.close(), 0u);

    ASSERT_EQ(file.create(path.c_str(), "rb"), 0u);
    EXPECT_EQ(file.eof(), 1u); // more may be read
    char in[32] = {};
    EXPECT_EQ(file.read(in, 6, 2), 2u);
    EXPECT_EQ(memcmp(in, payload, 12), 0);
    EXPECT_EQ(file.eof(), 1u);
    EXPECT_EQ(file.read(in, 6, 2), 0u); // only 4 bytes left: no whole item
    EXPECT_EQ(file.eof(), 0u);          // the end has been met
    EXPECT_EQ(file.seek(-4, SEEK_END), 0);
    EXPECT_EQ(file.eof(), 1u);
    EXPECT_EQ(file.read(in, 1, 10), 4u);
    EXPECT_EQ(memcmp(in, "cdef", 4), 0);
    EXPECT_EQ(file.seek(-100, SEEK_SET), -1);
    file.close();

    // A fresh, empty file answers 1 until a read meets its end.
    const std::string empty = Path("empty.txt");
    ASSERT_EQ(file.create(empty.c_str(), "w"), 0u);
    file.close();
    ASSERT_EQ(file.create(empty.c_str(), "r"), 0u);
    EXPECT_EQ(file.eof(), 1u);
    EXPECT_EQ(file.read(in, 1, 1), 0u);
    EXPECT_EQ(file.eof(), 0u);
    file.close();
}

TEST_F(CFileTest, WithoutAStreamEveryOperationRefuses)
{
    CFile file;
    char buffer[4];
    EXPECT_EQ(file.read(buffer, 1, 4), 1u);
    EXPECT_EQ(file.write(buffer, 1, 4), 1u);
    EXPECT_EQ(file.eof(), 0u);
    size_t failed = 0;
    for (const std::string& line : Lines())
        if (line.rfind("[Velmarkit] client/src/src/file.cpp ZEP_System::CFile::", 0) == 0 &&
            line.find(" Failed.\n") != std::string::npos)
            ++failed;
    EXPECT_EQ(failed, 3u);
    Reset();
    EXPECT_EQ(file.close(), 0u);
    EXPECT_TRUE(Lines().empty()); // close is silent
    EXPECT_EQ(file.seek(0, SEEK_SET), -1);
    EXPECT_EQ(file.flush(), -1);
}

TEST_F(CFileTest, CreateFailuresAreLogged)
{
    CFile file;
    EXPECT_EQ(file.create(nullptr, "rb"), 1u);
    EXPECT_TRUE(Logged("ZEP_System::CFile::create"));
    Reset();
    const std::string missing = m_dir + "/no/such/file";
    EXPECT_EQ(file.create(missing.c_str(), "rb"), 1u);
    std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("[Brannock] client/src/src/file.cpp ZEP_System::CFile::create ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" Failed syserr:" + std::to_string(ENOENT) + "\n"), std::string::npos) << lines[0];
    EXPECT_EQ(file.read(nullptr, 1, 1), 1u); // still no stream
}

TEST_F(CFileTest, CreateOverAHeldStreamClosesIt)
{
    const std::string a = Path("a.txt");
    const std::string b = Path("b.txt");
    CFile file;
    ASSERT_EQ(file.create(a.c_str(), "wb"), 0u);
    EXPECT_EQ(file.write("first", 1, 5), 5u);
    const size_t held = OpenDescriptors();
    // The second create must release the first stream: its data reaches the disk and
    // no descriptor is left behind.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(file.create(b.c_str(), "wb"), 0u);
    EXPECT_EQ(OpenDescriptors(), held);
    file.close();

    ASSERT_EQ(file.create(a.c_str(), "rb"), 0u);
    char in[8] = {};
    EXPECT_EQ(file.read(in, 1, sizeof in), 5u);
    EXPECT_STREQ(in, "first");
    file.close();
}

// ---------------------------------------------------------------------------
// CConfigIni

using CConfigIniTest = LoggedTest;

const char kConfigPage[] =
    "[Network]\r\n"
    "IPAddress=192.168.1.108\r\n"
    "CommandPort=6000\r\n"
    "MobilePort=7000\r\n"
    "HttpPort=80\r\n"
    "Name=My Device\r\n"
    " Indented=1\r\n"
    "Spaced =2\r\n"
    "EmptyValue=\r\n"
    "\r\n"
    "[Protocol]\r\n"
    "Type10=RTSP\r\n"
    "Type1=Native\r\n"
    "ProtocolCount=2\r\n"
    "[Extra]\r\n"
    "Ratio=%d\r\n";

TEST_F(CConfigIniTest, DevicePageLookups)
{
    CConfigIni ini;
    ASSERT_EQ(ini.Initialize(kConfigPage, static_cast<uint32_t>(strlen(kConfigPage))), 0u);
    const struct {
        const char* section;
        const char* key;
        uint32_t result;
        const char* value;
        const char* logged; // a piece of the line the failure logs
    } cases[] = {
        {"Network", "CommandPort", 0, "6000", nullptr},
        {"Network", "MobilePort", 0, "7000", nullptr},
        {"Network", "IPAddress", 0, "192.168.1.108", nullptr},
        {"Network", "Name", 0, "My", nullptr},          // the first word only
        {"Network", "EmptyValue", 0, "", nullptr},      // key and equals sign alone
        {"Protocol", "ProtocolCount", 0, "2", nullptr},
        {"Network", "ProtocolCount", 0, "2", nullptr},  // the search runs past the next section
        {"Extra", "Ratio", 0, "%d", nullptr},
        {"Network", "RtspPort", 1, nullptr, "name Non-Exist:RtspPort.\n"},
        {"Wireless", "CommandPort", 1, nullptr, "tag Non-Exist:Wireless.\n"},
        {"Network", "Indented", 1, nullptr, "value Non-Exist:Network Indented.\n"},
        {"Network", "Spaced", 1, nullptr, "value Non-Exist:Network Spaced.\n"},
        {"Protocol", "Type1", 1, nullptr, "value Non-Exist:Protocol Type1.\n"}, // Type10 stands first
        {"Protocol", "Type10", 0, "RTSP", nullptr},
        {"Protocol", "CommandPort", 1, nullptr, "name Non-Exist:CommandPort.\n"}, // not behind its section
    };
    for (const auto& c : cases) {
        Reset();
        char value[1024];
        memset(value, 'x', sizeof value);
        EXPECT_EQ(ini.ReadString(c.section, c.key, value), c.result) << c.section << "/" << c.key;
        if (c.value != nullptr) {
            EXPECT_STREQ(value, c.value) << c.key;
        }
        if (c.logged != nullptr) {
            std::vector<std::string> lines = Lines();
            ASSERT_EQ(lines.size(), 1u) << c.key;
            EXPECT_EQ(lines[0].rfind("[Brannock] client/src/src/configini.cpp ZEP_System::CConfigIni::ReadString ", 0),
                      0u)
                << lines[0];
            EXPECT_NE(lines[0].find(c.logged), std::string::npos) << lines[0];
        } else {
            EXPECT_TRUE(Lines().empty()) << c.key;
        }
    }
}

TEST_F(CConfigIniTest, SplittingIntoLines)
{
    using Lookups = std::vector<std::pair<std::string, std::string>>; // key, value
    const struct {
        const char* text;
        uint32_t result;
        Lookups found;
        bool dropped; // the "pString" line for a last piece without a line ending
    } cases[] = {
        {"L0=a\r\nL1=b\r\nL2=c", 0, {{"L0", "a"}, {"L1", "b"}}, true},
        {"L0=a\nL1=b\nL2=c\n", 0, {{"L0", "a"}, {"L1", "b"}, {"L2", "c"}}, false},
        {"L0=a\rL1=b\r", 0, {{"L0", "a"}, {"L1", "b"}}, false},
        // The whole CR LF is sought first: a lone LF before it stays inside the line.
        {"L0=a\nL1=b\r\nL2=c\r\n", 0, {{"L0", "a"}, {"L2", "c"}}, false},
        {"no line ending at all", 4, {}, true},
        {"\r\n", 4, {}, false},
    };
    for (const auto& c : cases) {
        Reset();
        CConfigIni ini;
        EXPECT_EQ(ini.Initialize(c.text, static_cast<uint32_t>(strlen(c.text))), c.result) << c.text;
        for (const auto& kv : c.found) {
            char value[1024];
            EXPECT_EQ(ini.ReadString("L", kv.first.c_str(), value), 0u) << c.text << " " << kv.first;
            EXPECT_EQ(value, kv.second) << c.text;
        }
        EXPECT_EQ(Logged("pString = ["), c.dropped) << c.text;
    }
    // L1 sits inside the first line there: its scan fails.
    CConfigIni mixed;
    ASSERT_EQ(mixed.Initialize(cases[3].text, static_cast<uint32_t>(strlen(cases[3].text))), 0u);
    char value[1024];
    EXPECT_EQ(mixed.ReadString("L", "L1", value), 1u);

    // The dropped last line is logged with its text.
    Reset();
    CConfigIni ini;
    ASSERT_EQ(ini.Initialize("A=1\r\ntail", 9), 0u);
    std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "pString = [tail]\n");
}

TEST_F(CConfigIniTest, EmptyLinesAndSplitLineDirectly)
{
    CConfigIni ini;
    uint32_t consumed = 0;
    std::string line;
    EXPECT_EQ(ini.SplitLine("abc\r\ndef\r\n", "\r\n", &consumed, line), 0u);
    EXPECT_EQ(line, "abc");
    EXPECT_EQ(consumed, 5u);
    EXPECT_EQ(ini.SplitLine("\r\nx\r\n", "\r\n", &consumed, line), 0u);
    EXPECT_EQ(line, "");
    EXPECT_EQ(consumed, 2u);
    EXPECT_EQ(ini.SplitLine("\r\n", "\r\n", &consumed, line), 1u);
    EXPECT_EQ(ini.SplitLine("\n", "\r\n", &consumed, line), 1u);

    // An empty line between two lines is held as an empty string.
    ASSERT_EQ(ini.Initialize("A=1\r\n\r\nB=2\r\n", 12), 0u);
    size_t position = 0;
    EXPECT_EQ(ini.FindLine(position, "B="), 0u);
    EXPECT_EQ(position, 2u);
    position = 1;
    EXPECT_EQ(ini.FindLine(position, "A="), 1u);
    EXPECT_EQ(position, 3u);
}

TEST_F(CConfigIniTest, InitializeAppendsAndRefusesEmptyInput)
{
    CConfigIni ini;
    char value[1024];
    EXPECT_EQ(ini.ReadString("Network", "CommandPort", value), 4u); // no lines yet
    EXPECT_EQ(ini.Initialize(nullptr, 10), 4u);
    EXPECT_EQ(ini.Initialize("A=1\r\n", 0), 4u);
    EXPECT_EQ(ini.Initialize("", 10), 4u);

    ASSERT_EQ(ini.Initialize("[Network]\r\nCommandPort=6000\r\n", 28), 0u);
    ASSERT_EQ(ini.Initialize("[Protocol]\r\nMobilePort=7000\r\n", 29), 0u); // appended after the first page
    EXPECT_EQ(ini.ReadString("Protocol", "MobilePort", value), 0u);
    EXPECT_STREQ(value, "7000");
    EXPECT_EQ(ini.ReadString("Network", "CommandPort", value), 0u);
    EXPECT_EQ(ini.ReadString(nullptr, "CommandPort", value), 4u);
    EXPECT_EQ(ini.ReadString("Network", nullptr, value), 4u);
    EXPECT_EQ(ini.ReadString("Network", "CommandPort", nullptr), 4u);

    // A NUL ends the parse, whatever the length says.
    CConfigIni page;
    const char text[] = "A=1\r\n\0B=2\r\n";
    ASSERT_EQ(page.Initialize(text, sizeof text), 0u);
    EXPECT_EQ(page.ReadString("A", "B", value), 1u);

    EXPECT_EQ(ini.Uninitialize(), 0u);
    EXPECT_EQ(ini.ReadString("Network", "CommandPort", value), 4u);
}

TEST_F(CConfigIniTest, LongLinesStayWithinTheLineBuffer)
{
    // A line far longer than 1023 characters is cut, never overruns, and the lines
    // behind it are still read.
    std::string text = "[Network]\r\nBig=" + std::string(5000, 'v') + "\r\nCommandPort=6000\r\n";
    CConfigIni ini;
    ASSERT_EQ(ini.Initialize(text.c_str(), static_cast<uint32_t>(text.size())), 0u);
    char value[1024];
    ASSERT_EQ(ini.ReadString("Network", "Big", value), 0u);
    EXPECT_EQ(strlen(value), 1023u - 4u);
    ASSERT_EQ(ini.ReadString("Network", "CommandPort", value), 0u);
    EXPECT_STREQ(value, "6000");
}

} // namespace
