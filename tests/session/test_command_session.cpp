// A command session on one end of a loopback connection, a bare peer on the other:
// its life cycle, a reply that comes too late, error headers nobody waits for, and
// buffers that follow the size of the packets.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <thread>

#include "cmdpacketdefine.h"
#include "commandsession.h"
#include "emulator/rawpeer.h"
#include "kit/kit_support.h"
#include "packetproxy.h"
#include "session/session_support.h"

namespace {

using namespace session_test;
using ZEP_CmdPacket::CPacketLoginGetFlag;
using ZEP_CmdPacket::CPacketLoginGetFlagReply;
using ZEP_NWCommunicationEngine::CCommandSession;
using ZEP_NWCommunicationEngine::CPacketProcessor;
using ZEP_NWCommunicationEngine::CPacketProxy;

const std::string kFlagReply = rawpeer::Doc("27", "<LoginGetFlagReply LoginFlag=\"99\" Ret=\"0\" />");
constexpr uint32_t kHeader = 36;
constexpr uint32_t kSmall = CCommandSession::kSmallBufferSize;
constexpr uint32_t kLargest = CCommandSession::kBufferSize - kHeader; // the largest body either way

// A flag reply whose body (text and NUL) is `body` bytes long.
std::string FlagReplyOf(size_t body)
{
    const std::string bare = rawpeer::Doc("27", "<LoginGetFlagReply LoginFlag=\"99\" Ret=\"0\" Pad=\"\" />");
    const std::string pad(body - 1 - bare.size(), 'r');
    return rawpeer::Doc("27", "<LoginGetFlagReply LoginFlag=\"99\" Ret=\"0\" Pad=\"" + pad + "\" />");
}

// A flag request that carries `pad` bytes in one attribute.
class CPaddedRequest : public ZEP_NWCommunicationEngine::TCaptionPacket<CPaddedRequest, 26> {
public:
    static constexpr const char* kCaption = "LoginGetFlag";
    explicit CPaddedRequest(size_t pad) : m_strPad(pad, 'p') {}
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override
    {
        if (archive.IsEncode())
            archive.GetCurrentElement()->SetAttribute("Pad", m_strPad.c_str());
        return 0;
    }
    std::string m_strPad;
};

class CommandSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(proxy_.Initialize(), 0u);
        CPacketProcessor* processor = nullptr;
        ASSERT_EQ(proxy_.GetPacketProcessor(&processor), 0u);
        ASSERT_TRUE(Replace(processor, 27, &flagReplies_));
        session_.SetPacketProxy(&proxy_);
        session_.SetAction(&owner_);
    }
    void TearDown() override
    {
        session_.Stop();
        if (listener_ >= 0)
            ::close(listener_);
    }

    // A new loopback connection: the session's end is returned, the peer kept.
    uint32_t Connect()
    {
        if (listener_ < 0) {
            listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof address;
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
            ::listen(listener_, 4);
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
            port_ = ntohs(address.sin_port);
        }
        peer_ = std::make_unique<rawpeer::Peer>(port_);
        return static_cast<uint32_t>(::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
    }

    // Reads one request and gives back its serial (and its body's length).
    uint32_t ReadRequest(size_t* length = nullptr)
    {
        std::string header, body;
        if (!peer_->ReadPacket(3000, &header, &body))
            return 0;
        if (length != nullptr)
            *length = body.size();
        return rawpeer::WordAt(header, 8);
    }

    // The sizes once the receive thread has handed on a small packet sent after
    // everything else: by then it has settled its buffer.
    void SettledSizes(uint32_t* send, uint32_t* receive)
    {
        const uint32_t before = flagReplies_.count.load();
        ASSERT_TRUE(peer_->Send(rawpeer::Packet(0, kFlagReply)));
        ASSERT_TRUE(WaitFor([&] { return flagReplies_.count.load() == before + 1; }, 5000));
        session_.GetBufferSizes(send, receive);
    }

    CPacketProxy proxy_;
    CountingProcess flagReplies_;
    CountingOwner owner_;
    CCommandSession session_;
    std::unique_ptr<rawpeer::Peer> peer_;
    int listener_ = -1;
    uint16_t port_ = 0;
};

TEST_F(CommandSession, LifeCycleEdges)
{
    CPacketLoginGetFlag request;
    CPacketLoginGetFlagReply reply;
    EXPECT_EQ(session_.Stop(), 1u) << "not started";
    EXPECT_EQ(session_.Call(&request, &reply, 100), 1u);

    CCommandSession bare; // no registry
    const uint32_t spare = Connect();
    EXPECT_EQ(bare.Start(spare), 1u);
    ::close(static_cast<int>(spare));

    ASSERT_EQ(session_.Start(Connect()), 0u);
    // The session's connection stays open while a second one is made: its end
    // closing would be a disconnect for the owner.
    const std::unique_ptr<rawpeer::Peer> first = std::move(peer_);
    const uint32_t second = Connect();
    EXPECT_EQ(session_.Start(second), 1u) << "already started";
    ::close(static_cast<int>(second));
    char address[16] = {};
    EXPECT_EQ(session_.GetLocalAddress(address), 0u);
    EXPECT_STREQ(address, "127.0.0.1");
    EXPECT_EQ(session_.Call(nullptr, &reply, 100), 1u);
    EXPECT_EQ(session_.Stop(), 0u);
    EXPECT_EQ(session_.Stop(), 1u);
    EXPECT_EQ(session_.Call(&request, &reply, 100), 1u);

    // Started again on a new connection, it works as before.
    ASSERT_EQ(session_.Start(Connect()), 0u);
    std::thread device([&] {
        const uint32_t serial = ReadRequest();
        peer_->Send(rawpeer::Packet(serial, kFlagReply));
    });
    EXPECT_EQ(session_.Call(&request, &reply, 3000), 0u);
    device.join();
    EXPECT_EQ(reply.m_dwLoginFlag, 99u);
    EXPECT_EQ(owner_.count.load(), 0u);
}

TEST_F(CommandSession, AReplyAfterItsTimeOutOnlyReachesItsProcessor)
{
    ASSERT_EQ(session_.Start(Connect()), 0u);
    CPacketLoginGetFlag request;
    CPacketLoginGetFlagReply reply;
    EXPECT_EQ(session_.Call(&request, &reply, 50), 9u);
    const uint32_t late = ReadRequest();
    ASSERT_NE(late, 0u);
    ASSERT_TRUE(peer_->Send(rawpeer::Packet(late, kFlagReply)));
    ASSERT_TRUE(WaitFor([&] { return flagReplies_.count.load() == 1; }, 3000));
    EXPECT_EQ(reply.m_dwLoginFlag, CPacketLoginGetFlagReply().m_dwLoginFlag) << "nothing copied after the wait";
    EXPECT_TRUE(peer_->QuietFor(100)) << "a reply is not answered";

    // The next call gets another serial and its own reply.
    std::thread device([&] {
        const uint32_t serial = ReadRequest();
        EXPECT_NE(serial, late);
        peer_->Send(rawpeer::Packet(serial, kFlagReply));
    });
    EXPECT_EQ(session_.Call(&request, &reply, 3000), 0u);
    device.join();
    EXPECT_EQ(flagReplies_.count.load(), 2u) << "replies go to their processor too";
}

TEST_F(CommandSession, ErrorHeadersThatNobodyAwaitsAreOnlyLogged)
{
    ASSERT_EQ(session_.Start(Connect()), 0u);
    ASSERT_TRUE(peer_->Send(rawpeer::ErrorHeader(0) + rawpeer::ErrorHeader(12345)));
    EXPECT_TRUE(peer_->QuietFor(200));
    // The session still serves.
    CPacketLoginGetFlag request;
    CPacketLoginGetFlagReply reply;
    std::thread device([&] {
        const uint32_t serial = ReadRequest();
        peer_->Send(rawpeer::ErrorHeader(serial));
    });
    EXPECT_EQ(session_.Call(&request, &reply, 3000), 30u);
    device.join();
    EXPECT_EQ(owner_.count.load(), 0u);
    // The peer closing is one loss.
    peer_.reset();
    ASSERT_TRUE(WaitFor([&] { return owner_.count.load() == 1; }, 3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(owner_.count.load(), 1u);
}

// Each buffer starts small, grows to the packet it must hold (up to the largest packet
// either way) and is small again once that packet is through.
TEST_F(CommandSession, BuffersGrowToThePacketAndGoBackToTheSmallSize)
{
    ASSERT_EQ(session_.Start(Connect()), 0u);
    uint32_t send = 0, receive = 0;
    session_.GetBufferSizes(&send, &receive);
    EXPECT_EQ(send, kSmall);
    EXPECT_EQ(receive, kSmall);

    const struct {
        const char* name;
        size_t request; // the request's padding
        size_t reply;   // the reply's body
    } cases[] = {
        {"small both ways", 10, 300},
        {"a large request, a small reply", 100000, 300},
        {"a small request, a large reply", 10, 200000},
        {"the largest reply", 10, kLargest},
        {"the largest request", kLargest - 200, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CPaddedRequest request(c.request);
        CPacketLoginGetFlagReply reply;
        size_t sent = 0;
        std::thread device([&] {
            const uint32_t serial = ReadRequest(&sent);
            peer_->Send(rawpeer::Packet(serial, FlagReplyOf(c.reply)));
        });
        const uint32_t result = session_.Call(&request, &reply, 5000);
        device.join();
        ASSERT_EQ(result, 0u);
        EXPECT_EQ(reply.m_dwLoginFlag, 99u);
        EXPECT_GT(sent, c.request);
        SettledSizes(&send, &receive);
        EXPECT_EQ(send, kSmall);
        EXPECT_EQ(receive, kSmall);
    }
    EXPECT_EQ(owner_.count.load(), 0u);
    EXPECT_EQ(session_.Stop(), 0u);
    session_.GetBufferSizes(&send, &receive);
    EXPECT_EQ(send + receive, 0u) << "a stopped session keeps no buffers";
}

// Packets of every size in one stream, a large one begun in the same read as the small
// one before it: each arrives whole and in order.
TEST_F(CommandSession, PacketsOfMixedSizesInOneStreamAllArrive)
{
    ASSERT_EQ(session_.Start(Connect()), 0u);
    const size_t sizes[] = {200, kSmall - kHeader, kSmall - kHeader + 1, 250, 300000, 150, 70000, kLargest, 220};
    std::string stream;
    for (size_t size : sizes)
        stream += rawpeer::Packet(0, FlagReplyOf(size));
    ASSERT_TRUE(peer_->Send(stream));
    const uint32_t count = static_cast<uint32_t>(sizeof sizes / sizeof sizes[0]);
    ASSERT_TRUE(WaitFor([&] { return flagReplies_.count.load() == count; }, 10000));
    uint32_t send = 0, receive = 0;
    SettledSizes(&send, &receive);
    EXPECT_EQ(receive, kSmall);
    EXPECT_EQ(owner_.count.load(), 0u);
}

// Past the largest packet: a request is refused before anything is sent, and a packet
// from the device ends the connection as it always did.
TEST_F(CommandSession, PacketsPastTheLargestAreRefused)
{
    ASSERT_EQ(session_.Start(Connect()), 0u);
    CPaddedRequest request(kLargest);
    CPacketLoginGetFlagReply reply;
    EXPECT_EQ(session_.Call(&request, &reply, 1000), 1u);
    EXPECT_TRUE(peer_->QuietFor(100)) << "nothing was sent";
    uint32_t send = 0;
    session_.GetBufferSizes(&send, nullptr);
    EXPECT_EQ(send, kSmall);

    kit_test::LogCapture log;
    ASSERT_TRUE(peer_->Send(rawpeer::Packet(0, FlagReplyOf(kLargest + 1))));
    ASSERT_TRUE(WaitFor([&] { return owner_.count.load() == 1; }, 5000));
    EXPECT_EQ(flagReplies_.count.load(), 0u);
    EXPECT_EQ(1u, log.Count({"[Brannock] ReceivePacket:524253 Used:36 Length:524288 Disconnect.\n"}));
}

} // namespace
