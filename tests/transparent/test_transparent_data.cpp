// Transparent data through the exports against the emulated device: the bytes sent
// (cut at their first zero byte, the length whole), the answer echoed back into the
// host's buffer or a library buffer, lengths the device overstates held to the reply's
// buffer, refusals that allocate nothing, the argument codes, and the channel stubs.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "client/client_support.h"

namespace {

constexpr uint32_t kMax = 0x80000;

class Transparent : public client_test::LoginFixture {
protected:
    void SetUp() override
    {
        client_test::LoginFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(Login(&m_dwLogin), 0u);
        m_Buffer.assign(kMax, '\x55');
    }
    // The last 259 the device received.
    kst_emu::PacketRecord LastRequest()
    {
        kst_emu::PacketRecord last;
        for (const kst_emu::PacketRecord& p : m_Emulator.Received())
            if (p.id == 259)
                last = p;
        return last;
    }
    size_t RequestCount()
    {
        size_t n = 0;
        for (const kst_emu::PacketRecord& p : m_Emulator.Received())
            n += p.id == 259 ? 1 : 0;
        return n;
    }
    // Puts text into the host buffer (the rest stays as it was).
    void Fill(const std::string& text) { std::memcpy(&m_Buffer[0], text.data(), text.size()); }

    uint32_t m_dwLogin = 0;
    std::string m_Buffer; // the V1 buffer: 0x80000 bytes, as the header asks
};

TEST_F(Transparent, TheRequestIsEchoedIntoTheHostsBufferAndIntoALibraryBuffer)
{
    const std::string text = "<cmd a=\"1\">&amp; \x01\xC3\xA9 end</cmd>";
    Fill(text);
    int32_t length = static_cast<int32_t>(text.size());
    ASSERT_EQ(Kestrion_TransparentData(m_dwLogin, &m_Buffer[0], &length), 0u);
    EXPECT_EQ(length, static_cast<int32_t>(text.size()));
    EXPECT_EQ(m_Buffer.substr(0, text.size()), text);
    EXPECT_EQ(m_Buffer[text.size()], '\x55') << "nothing past the answer's length";
    kst_emu::PacketRecord request = LastRequest();
    ASSERT_EQ(request.attrs.size(), 3u);
    EXPECT_EQ(request.attrs[0].first, "Version");
    EXPECT_EQ(request.attrs[0].second, "-1");
    EXPECT_EQ(request.Attr("Request"), text);
    EXPECT_EQ(request.Attr("RequestLen"), std::to_string(text.size()));

    char* response = nullptr;
    uint32_t responseLength = 0;
    ASSERT_EQ(Kestrion_TransparentDataV2(m_dwLogin, text.data(), static_cast<int32_t>(text.size()), &response,
                                         &responseLength),
              0u);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(std::string(response, responseLength), text);
    EXPECT_EQ(Kestrion_ReleaseTransparentDataV2Buffer(response), 0u);
    EXPECT_EQ(Kestrion_ReleaseTransparentDataV2Buffer(nullptr), 0u);
    EXPECT_TRUE(m_Emulator.LogLines("REFUSE").empty());
}

// Only the bytes before the first zero byte travel; the length travels whole, and the
// device's echo of it brings back the text and zeros.
TEST_F(Transparent, ARequestIsCutAtItsFirstZeroByteWhileItsLengthIsSentWhole)
{
    const std::string text("abc\0defg", 8);
    Fill(text);
    int32_t length = 8;
    ASSERT_EQ(Kestrion_TransparentData(m_dwLogin, &m_Buffer[0], &length), 0u);
    EXPECT_EQ(LastRequest().Attr("Request"), "abc");
    EXPECT_EQ(LastRequest().Attr("RequestLen"), "8");
    EXPECT_EQ(length, 8);
    EXPECT_EQ(m_Buffer.substr(0, 8), std::string("abc\0\0\0\0\0", 8));

    char* response = nullptr;
    uint32_t responseLength = 0;
    ASSERT_EQ(Kestrion_TransparentDataV2(m_dwLogin, text.data(), 8, &response, &responseLength), 0u);
    EXPECT_EQ(std::string(response, responseLength), std::string("abc\0\0\0\0\0", 8));
    Kestrion_ReleaseTransparentDataV2Buffer(response);
}

TEST_F(Transparent, ANegativeLengthSendsUpToTheFirstZeroByteInTheFirstAndIsRefusedByTheSecond)
{
    std::memset(&m_Buffer[0], 0, kMax);
    Fill("ping");
    int32_t length = -1;
    ASSERT_EQ(Kestrion_TransparentData(m_dwLogin, &m_Buffer[0], &length), 0u);
    EXPECT_EQ(LastRequest().Attr("Request"), "ping");
    EXPECT_EQ(LastRequest().Attr("RequestLen"), "524288");
    EXPECT_EQ(length, 524288) << "the echoed length, within the buffer";
    EXPECT_EQ(m_Buffer.substr(0, 5), std::string("ping\0", 5));

    const size_t before = RequestCount();
    char* response = reinterpret_cast<char*>(0x1);
    uint32_t responseLength = 77;
    EXPECT_EQ(Kestrion_TransparentDataV2(m_dwLogin, "ping", -1, &response, &responseLength), 4u);
    EXPECT_EQ(response, reinterpret_cast<char*>(0x1));
    EXPECT_EQ(responseLength, 77u);
    EXPECT_EQ(RequestCount(), before) << "nothing sent";
}

// A ResponseLen past the text brings zeros; one past the reply's buffer is cut to it,
// before anything is copied or allocated (a longer copy would read past the buffer).
TEST_F(Transparent, TheDevicesResponseLenIsHeldToTheReplysBuffer)
{
    struct Case {
        const char* knob;
        uint32_t text; // the letters the device sends (0: "xy")
        uint32_t want;
    };
    // The largest answer a device can send is a little under 0x80000 characters: the
    // whole document must fit the command connection's buffer.
    const Case cases[] = {
        {"transparent response=xy responselen=100", 0, 100},
        {"transparent response=xy responselen=524289", 0, kMax},
        {"transparent response=xy responselen=-1", 0, kMax},
        {"transparent size=524000 responselen=600000", 524000, kMax},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(m_Emulator.Ok(c.knob)) << c.knob;
        std::string expect = "xy";
        if (c.text != 0) {
            expect.clear();
            for (uint32_t i = 0; i < c.text; ++i)
                expect.push_back(static_cast<char>('a' + i % 26));
        }
        expect.resize(c.want, '\0');

        m_Buffer.assign(kMax, '\x55');
        Fill("q");
        int32_t length = 1;
        ASSERT_EQ(Kestrion_TransparentData(m_dwLogin, &m_Buffer[0], &length), 0u) << c.knob;
        EXPECT_EQ(static_cast<uint32_t>(length), c.want) << c.knob;
        EXPECT_TRUE(m_Buffer.compare(0, c.want, expect) == 0) << c.knob;

        char* response = nullptr;
        uint32_t responseLength = 0;
        ASSERT_EQ(Kestrion_TransparentDataV2(m_dwLogin, "q", 1, &response, &responseLength), 0u) << c.knob;
        EXPECT_EQ(responseLength, c.want) << c.knob;
        EXPECT_TRUE(std::string(response, responseLength) == expect) << c.knob;
        Kestrion_ReleaseTransparentDataV2Buffer(response);
    }
}

TEST_F(Transparent, AnEmptyAnswerStillGivesABufferToRelease)
{
    ASSERT_TRUE(m_Emulator.Ok("transparent response= responselen=0"));
    char* response = nullptr;
    uint32_t responseLength = 9;
    ASSERT_EQ(Kestrion_TransparentDataV2(m_dwLogin, "x", 1, &response, &responseLength), 0u);
    EXPECT_EQ(responseLength, 0u);
    EXPECT_NE(response, nullptr);
    EXPECT_EQ(Kestrion_ReleaseTransparentDataV2Buffer(response), 0u);
}

// The device's refusal, its error header and its silence, and every argument check:
// the host's buffer, length and pointers stay as they were, and nothing is allocated.
TEST_F(Transparent, OutcomesLeaveTheHostsBufferAndPointersUntouched)
{
    const uint32_t login = m_dwLogin;
    struct Case {
        const char* what;
        const char* rule; // a device line before the call, "" none
        uint32_t handle;
        int32_t length;
        bool nullBuffer, nullLength;
        uint32_t want;
        bool sends;
    };
    const Case cases[] = {
        {"refused", "transparent cmdreply=5", login, 3, false, false, 5, true},
        {"refused, negative code", "transparent cmdreply=-2", login, 3, false, false, 0xFFFFFFFEu, true},
        {"error header", "error 259", login, 3, false, false, 30, true},
        {"silent", "drop 259", login, 3, false, false, 9, true},
        {"no CmdReply", "reply 259 260 Response=abc ResponseLen=3", login, 3, false, false, 0xFFFFFFFFu, true},
        {"null buffer", "", login, 3, true, false, 4, false},
        {"null length", "", login, 3, false, true, 4, false},
        {"handle -1", "", 0xFFFFFFFFu, 3, false, false, 4, false},
        {"length 0", "", login, 0, false, false, 4, false},
        {"length 0x80001", "", login, 0x80001, false, false, 4, false},
        {"unused handle", "", login + 1, 3, false, false, 18, false},
        {"handle 512", "", 512, 3, false, false, 18, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(m_Emulator.Ok("default all"));
        ASSERT_TRUE(m_Emulator.Ok("transparent default"));
        if (c.rule[0] != '\0') {
            ASSERT_TRUE(m_Emulator.Ok(c.rule)) << c.what;
        }
        const size_t before = RequestCount();

        m_Buffer.assign(kMax, '\x55');
        Fill("abc");
        int32_t length = c.length;
        EXPECT_EQ(Kestrion_TransparentData(c.handle, c.nullBuffer ? nullptr : &m_Buffer[0],
                                           c.nullLength ? nullptr : &length),
                  c.want)
            << c.what;
        EXPECT_EQ(length, c.length) << c.what;
        EXPECT_EQ(m_Buffer.substr(0, 4), "abc\x55") << c.what;

        char* response = reinterpret_cast<char*>(0x1);
        uint32_t responseLength = 77;
        EXPECT_EQ(Kestrion_TransparentDataV2(c.handle, c.nullBuffer ? nullptr : "abc", c.length,
                                             c.nullLength ? nullptr : &response, &responseLength),
                  c.want)
            << c.what;
        EXPECT_EQ(response, reinterpret_cast<char*>(0x1)) << c.what << ": nothing allocated";
        EXPECT_EQ(responseLength, 77u) << c.what;
        EXPECT_EQ(RequestCount(), before + (c.sends ? 2 : 0)) << c.what;
    }
}

TEST_F(Transparent, SixtyFourKilobytesGoBothWays)
{
    std::string text(65536, '\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>(' ' + i % 90);
    char* response = nullptr;
    uint32_t responseLength = 0;
    ASSERT_EQ(Kestrion_TransparentDataV2(m_dwLogin, text.data(), static_cast<int32_t>(text.size()), &response,
                                         &responseLength),
              0u);
    EXPECT_TRUE(std::string(response, responseLength) == text);
    Kestrion_ReleaseTransparentDataV2Buffer(response);
    // A request that cannot fit the command connection's buffer is not sent.
    std::string huge(kMax - 1, 'z');
    EXPECT_EQ(Kestrion_TransparentDataV2(m_dwLogin, huge.data(), static_cast<int32_t>(huge.size()), &response,
                                         &responseLength),
              1u);
}

// A login whose device went away answers 15 until it is back; nothing is sent.
TEST_F(Transparent, ALoginThatIsNotOnlineGives15)
{
    ASSERT_TRUE(m_Emulator.Ok("login refuse=5"));
    ASSERT_TRUE(m_Emulator.Ok("close"));
    ZEP_ApplicationLayer::CClient* client = client_test::ClientOf(m_dwLogin);
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(client_test::WaitFor([&] { return client->CheckOnline() != 0; }, 5000));
    const size_t before = RequestCount();
    Fill("abc");
    int32_t length = 3;
    EXPECT_EQ(Kestrion_TransparentData(m_dwLogin, &m_Buffer[0], &length), 15u);
    EXPECT_EQ(length, 3);
    char* response = reinterpret_cast<char*>(0x1);
    uint32_t responseLength = 77;
    EXPECT_EQ(Kestrion_TransparentDataV2(m_dwLogin, "abc", 3, &response, &responseLength), 15u);
    EXPECT_EQ(response, reinterpret_cast<char*>(0x1));
    EXPECT_EQ(RequestCount(), before);
}

TEST(TransparentUnstarted, TheChannelStubsGive31StartedOrNotAndTheDataExportsGive2)
{
    ASSERT_NE(Kestrion_Stop(), 0u) << "not started";
    const std::vector<std::function<uint32_t()>> stubs = {
        [] { return Kestrion_TransparentChannelConnect(0, 1, 2); },
        [] { return Kestrion_TransparentChannelDisconnect(0); },
        [] { return Kestrion_TransparentChannelWrite(0, 1); },
        [] { return Kestrion_TransparentChannelCB(0, 1, 2); },
    };
    for (const auto& stub : stubs)
        EXPECT_EQ(stub(), 31u);
    char buffer[8] = "abc";
    int32_t length = 3;
    char* response = nullptr;
    uint32_t responseLength = 0;
    EXPECT_EQ(Kestrion_TransparentData(0, buffer, &length), 2u);
    EXPECT_EQ(Kestrion_TransparentDataV2(0, buffer, 3, &response, &responseLength), 2u);
    EXPECT_EQ(Kestrion_ReleaseTransparentDataV2Buffer(nullptr), 0u);
    ASSERT_EQ(Kestrion_Start(), 0u);
    for (const auto& stub : stubs)
        EXPECT_EQ(stub(), 31u);
    EXPECT_EQ(Kestrion_Stop(), 0u);
}

} // namespace
