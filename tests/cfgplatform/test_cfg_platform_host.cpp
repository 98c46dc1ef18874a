// The platform access (get 135, set 136) and stream push (get 187, set 188) host
// forms on documents alone: each part's received word, a whole set made before any
// read, the bounded push server text and the host bytes a read leaves alone.
#include <gtest/gtest.h>

#include <memory>

#include "cfgplatform/cfgplatform_support.h"

namespace cfgplatform_test {
namespace {

KestrionCfgPlatformAccess SeededAccess()
{
    KestrionCfgPlatformAccess a;
    std::memset(&a, 0, sizeof a);
    a.Valid = 1;
    a.CMSStorage.Received = 1;
    std::strcpy(a.CMSStorage.ManageHostAddress, "store.example.net");
    a.CMSStorage.ManageHostPort = 65000;
    a.DeviceID.Received = 1;
    std::strcpy(a.DeviceID.DeviceID, "unit-42");
    a.NATStatus.Received = 1;
    a.NATStatus.NAT = 2;
    a.VoiceParam.Received = 1;
    std::strcpy(a.VoiceParam.AudioEncoder, "pcm");
    a.VoiceParam.Channel = 2;
    a.VoiceParam.BitsPerSample = 16;
    a.VoiceParam.SamplesPerSec = 44100;
    return a;
}

const char kNAT[] = "<NATStatus NAT=\"2\" />";
const char kVoice[] = "<VoiceParam AudioEncoder=\"pcm\" Channel=\"2\" BitsPerSample=\"16\" SamplesPerSec=\"44100\" />";
const char kStorage[] = "<CMSStorage ManageHostAddress=\"store.example.net\" ManageHostPort=\"65000\" />";
const char kDeviceID[] = "<DeviceID DeviceID=\"unit-42\" />";

// A whole set takes each part's valid flag from its received word, as the storage
// selector does, so a set made before any read sends what the host switched on.
TEST(PlatformHost, AWholeSetBeforeAnyReadSendsThePartsTheHostSwitchedOn)
{
    struct Case {
        const char* what;
        uint32_t* received; // the word switched off, null none
        std::string want;
    };
    KestrionCfgPlatformAccess a = SeededAccess();
    const Case kCases[] = {
        {"all four", nullptr, std::string("<Tevo>") + kNAT + kVoice + kStorage + kDeviceID + "</Tevo>"},
        {"voice off", &a.VoiceParam.Received, std::string("<Tevo>") + kNAT + "<VoiceParam />" + kStorage + kDeviceID +
                                                  "</Tevo>"},
        {"storage off", &a.CMSStorage.Received, std::string("<Tevo>") + kNAT + kVoice + "<CMSStorage />" + kDeviceID +
                                                    "</Tevo>"},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        a = SeededAccess();
        if (k.received != nullptr)
            *k.received = 0;
        // Each translation without a login works on records of its own: nothing was read into them.
        EXPECT_EQ(SetRecords(136, 0xFFFFFFFFu, &a, sizeof a), k.want);
    }
    a = SeededAccess();
    a.Valid = 0;
    EXPECT_EQ(SetRecords(136, 0xFFFFFFFFu, &a, sizeof a), "<Tevo />");
}

TEST(PlatformHost, TheStorageSelectorTakesItsFirstWordAsBothFlags)
{
    KestrionCfgCMSStorage s = SeededAccess().CMSStorage;
    EXPECT_EQ(SetRecords(136, 0x4, &s, sizeof s), kStorage);
    s.Received = 0;
    EXPECT_EQ(SetRecords(136, 0x4, &s, sizeof s), "<CMSStorage />");
    // The storage is the only part a set takes alone.
    KestrionCfgPlatformAccess a = SeededAccess();
    for (uint32_t selector : {0x1u, 0x2u, 0x8u})
        EXPECT_EQ(SetRecords(136, selector, &a, sizeof a), "") << selector;
}

TEST(PlatformHost, AReadCopiesEachPartFromItsReceivedWordInTheHostsOrder)
{
    const std::string whole = std::string("<Tevo>") + kNAT + kVoice + kStorage + kDeviceID + "</Tevo>";
    const std::vector<uint8_t> host = GetInto(135, 0xFFFFFFFFu, whole, 0xA5);
    const KestrionCfgPlatformAccess want = SeededAccess();
    ASSERT_EQ(host.size(), CPacketCfgInfo::CONFIG_BUFFER_SIZE);
    EXPECT_EQ(std::memcmp(host.data(), &want, sizeof want), 0);
    EXPECT_TRUE(All(host, sizeof want, 64, 0xA5));

    // Each part alone at offset 0; one lacking an attribute gives 0 in its first word.
    struct Case {
        uint32_t selector;
        std::string doc;
        const void* want;
        size_t size;
    };
    const Case kCases[] = {
        {0x1, kNAT, &want.NATStatus, sizeof want.NATStatus},
        {0x2, kVoice, &want.VoiceParam, sizeof want.VoiceParam},
        {0x4, kStorage, &want.CMSStorage, sizeof want.CMSStorage},
        {0x8, kDeviceID, &want.DeviceID, sizeof want.DeviceID},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.selector);
        const std::vector<uint8_t> part = GetInto(135, k.selector, k.doc, 0xA5);
        EXPECT_EQ(std::memcmp(part.data(), k.want, k.size), 0);
        EXPECT_TRUE(All(part, k.size, 16, 0xA5));
    }
    const std::vector<uint8_t> noId = GetInto(135, 0x8, "<DeviceID />", 0xA5);
    EXPECT_EQ(WordAt(noId, 0), 0u);
}

// ---- stream push ----------------------------------------------------------------------------

TEST(PushHost, AReadLeavesTheReservedRangesAsTheCallerLeftThem)
{
    const std::string doc = "<RTMPPushCfg support_dyn=\"1\" enable_dyn=\"0\" push_url_server=\"rtmp://s\">"
                            "<MainCfg><MainCfg_0 addr=\"rtmp://a/live\" user=\"u\" psw=\"p\" enable=\"1\" "
                            "status=\"2\" playurl=\"http://play\" /></MainCfg></RTMPPushCfg>";
    const std::vector<uint8_t> host = GetInto(187, 0xFFFFFFFFu, doc, 0xA5);
    ASSERT_EQ(host.size(), CPacketCfgInfo::CONFIG_BUFFER_SIZE);
    EXPECT_EQ(WordAt(host, 0), 1u);
    EXPECT_TRUE(All(host, 4, 64, 0xA5));
    EXPECT_TRUE(All(host, 321860, 53632, 0xA5));
    EXPECT_TRUE(All(host, 375494, 2, 0xA5));
    EXPECT_TRUE(All(host, sizeof(KestrionCfgRTMPPush), 64, 0xA5));
    const KestrionCfgRTMPPushEntry* e = reinterpret_cast<const KestrionCfgRTMPPushEntry*>(host.data() + 68);
    EXPECT_EQ(e->Valid, 1u);
    EXPECT_EQ(e->enable, 1u);
    EXPECT_EQ(e->status, 2u);
    EXPECT_STREQ(e->addr, "rtmp://a/live");
    EXPECT_STREQ(e->playurl, "http://play");
    EXPECT_EQ(host[375492], 1);
    EXPECT_EQ(host[375493], 0);
    // The server text: its characters and NULs to the end of its field.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(host.data() + 375496)), "rtmp://s");
    EXPECT_TRUE(All(host, 375496 + 8, 128 - 8, 0));
}

TEST(PushHost, TheServerTextIsCopiedUpToItsTerminator)
{
    std::unique_ptr<KestrionCfgRTMPPush> push(new KestrionCfgRTMPPush);
    struct Case {
        const char* what;
        std::string text;    // the host's characters before the first NUL
        const char* junk;    // bytes after that NUL
        std::string sent;
    };
    const std::string longest(127, 'm');
    const Case kCases[] = {
        {"short with junk behind", "rtmp://dyn", "JUNK-AFTER-THE-END", "rtmp://dyn"},
        {"the longest", longest, "", longest},
        {"empty with junk", "", "JUNK", ""},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        std::memset(push.get(), 0, sizeof *push);
        push->Valid = 1;
        push->support_dyn = 1;
        push->enable_dyn = 200;
        std::memcpy(push->push_url_server, k.text.data(), k.text.size());
        std::memcpy(push->push_url_server + k.text.size() + 1, k.junk, std::strlen(k.junk));
        const std::string records = SetRecords(188, 0xFFFFFFFFu, push.get(), sizeof *push);
        TiXmlDocument doc;
        doc.Parse(records.c_str());
        ASSERT_NE(doc.RootElement(), nullptr);
        EXPECT_STREQ(doc.RootElement()->Value(), "RTMPPushCfg");
        EXPECT_EQ(std::string(doc.RootElement()->Attribute("push_url_server")), k.sent);
        EXPECT_STREQ(doc.RootElement()->Attribute("support_dyn"), "1");
        EXPECT_STREQ(doc.RootElement()->Attribute("enable_dyn"), "200");
        EXPECT_EQ(records.find("JUNK"), std::string::npos);
    }
}

} // namespace
} // namespace cfgplatform_test
