// The translation when a record cannot be made: the allocation of one record class
// is refused (this binary replaces the global allocation functions), and a get or a
// set of a row of that class goes on without it: one "Failed" line, nothing copied
// into the host's buffer, no record element in the request, and no exception.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "cfginfopacket.h"
#include "cfginfopacketalarm.h"
#include "cfginfopacketdevice.h"
#include "cfgpacketdefine.h"
#include "cfgrecords/cfg_support.h"
#include "trace.h"

namespace {

// The size whose allocations fail while it is not 0.
std::atomic<size_t> g_RefusedSize{0};
std::atomic<uint32_t> g_Refusals{0};

bool Refused(size_t nSize)
{
    if (nSize == 0 || nSize != g_RefusedSize.load(std::memory_order_relaxed))
        return false;
    g_Refusals.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void* Allocate(size_t nSize)
{
    return std::malloc(nSize == 0 ? 1 : nSize);
}

} // namespace

void* operator new(size_t nSize)
{
    void* p = Refused(nSize) ? nullptr : Allocate(nSize);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}
void* operator new[](size_t nSize)
{
    return operator new(nSize);
}
void* operator new(size_t nSize, const std::nothrow_t&) noexcept
{
    return Refused(nSize) ? nullptr : Allocate(nSize);
}
void* operator new[](size_t nSize, const std::nothrow_t&) noexcept
{
    return Refused(nSize) ? nullptr : Allocate(nSize);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    std::free(p);
}

namespace {

using ZEP_CmdPacket::CPacketCfgInfo;
using ZEP_CmdPacket::CPacketGetCfgReply;
using ZEP_CmdPacket::CPacketSetCfg;

std::mutex g_LinesLock;
std::vector<std::string> g_Lines;

void Hook(const char* line)
{
    std::lock_guard<std::mutex> guard(g_LinesLock);
    g_Lines.emplace_back(line);
}

// Refuses allocations of one size while it lives.
class Refusal {
public:
    explicit Refusal(size_t nSize)
    {
        g_Refusals = 0;
        g_RefusedSize = nSize;
    }
    ~Refusal() { g_RefusedSize = 0; }
    Refusal(const Refusal&) = delete;
    Refusal& operator=(const Refusal&) = delete;
};

struct Case {
    const char* name;
    uint32_t getId;
    uint32_t setId;
    uint32_t selector;
    size_t size;          // of the record class
    const char* element;  // the record's element
};

// Rows of records made for the call: locals, and a static row of a document without a login.
const Case kCases[] = {
    {"user-defined text", 157, 158, 0x1, sizeof(ZEP_CmdPacket::CPacketUserDefinedCfg), "UserDefineCfg"},
    {"extended alarm", 161, 0, 0xFFFFFFFF, sizeof(ZEP_CmdPacket::CPacketAlarmCfgEx), "AlarmCfgEx"},
    {"network, no login", 101, 102, 0xFFFFFFFF, sizeof(ZEP_CmdPacket::CPacketNetCfg), "NetCfg"},
};

class NoMemory : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZEP_System::SetDebugOutputHook(&Hook);
        Take();
    }
    void TearDown() override { ZEP_System::SetDebugOutputHook(nullptr); }
    static std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> guard(g_LinesLock);
        std::vector<std::string> out;
        out.swap(g_Lines);
        return out;
    }
    static size_t FailedLines(const std::vector<std::string>& lines)
    {
        size_t n = 0;
        for (const std::string& line : lines)
            n += line.find(" Failed.") != std::string::npos ? 1 : 0;
        return n;
    }
};

TEST_F(NoMemory, AGetWhoseRecordCannotBeMadeCopiesNothing)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string doc = "<Command ID=\"15\"><GetCfgReply Version=\"1\" CmdReply=\"0\" ConfigLen=\"9\"><CfgInfo "
                                "MainCommand=\"" + std::to_string(c.getId) + "\" AssistCommand=\"" +
                                std::to_string(static_cast<int32_t>(c.selector)) + "\"/><" + c.element +
                                " /></GetCfgReply></Command>";
        CPacketGetCfgReply reply;
        ASSERT_NE(reply.m_CfgInfo.m_acConfig, nullptr);
        {
            Refusal refusal(c.size);
            EXPECT_NO_THROW(EXPECT_EQ(cfg_test::DecodeRecord(doc, reply), 0u));
            EXPECT_GE(g_Refusals.load(), 1u);
        }
        EXPECT_EQ(FailedLines(Take()), 1u);
        const char* p = reply.m_CfgInfo.m_acConfig;
        EXPECT_EQ(std::count(p, p + CPacketCfgInfo::CONFIG_BUFFER_SIZE, '\0'),
                  static_cast<std::ptrdiff_t>(CPacketCfgInfo::CONFIG_BUFFER_SIZE));
        EXPECT_EQ(reply.m_CfgInfo.ConfigLen, 9u);
        EXPECT_EQ(reply.m_CfgInfo.m_pReplyRecord, nullptr);
    }
}

TEST_F(NoMemory, ASetWhoseRecordCannotBeMadeSendsNoRecord)
{
    for (const Case& c : kCases) {
        if (c.setId == 0)
            continue;
        SCOPED_TRACE(c.name);
        CPacketSetCfg request;
        request.m_CfgInfo.MainCommand = c.setId;
        request.m_CfgInfo.AssistCommand = c.selector;
        request.m_CfgInfo.ConfigLen = 16;
        std::memset(request.m_CfgInfo.m_acConfig, 1, 16);
        request.m_CfgInfo.MarkUsed(16);
        std::string doc;
        {
            Refusal refusal(c.size);
            EXPECT_NO_THROW(doc = cfg_test::EncodeRecord(request));
            EXPECT_GE(g_Refusals.load(), 1u);
        }
        EXPECT_EQ(FailedLines(Take()), 1u);
        TiXmlDocument xml;
        xml.Parse(doc.c_str());
        ASSERT_NE(xml.RootElement(), nullptr) << doc;
        EXPECT_EQ(xml.RootElement()->FirstChildElement(c.element), nullptr) << doc;
        EXPECT_NE(xml.RootElement()->FirstChildElement("CfgInfo"), nullptr) << doc;
        EXPECT_STREQ(xml.RootElement()->Attribute("ConfigLen"), "16") << doc;
    }
}

} // namespace
