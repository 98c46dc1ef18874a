// The command server seen from raw loopback devices: registration through the
// server's own registry, nothing of a login reachable, every connection served while
// slots are free, and the slots freed again.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "commandserver.h"
#include "emulator/rawpeer.h"
#include "eventpacketdefine.h"
#include "session/session_support.h"
#include "socketfacade.h"
#include "support/ports.h"

namespace {

using namespace session_test;
using ZEP_NWCommunicationEngine::CCommandServer;
using ZEP_NWCommunicationEngine::CPacketProcessor;
using ZEP_NWCommunicationEngine::ICommandServerAction;
using ZEP_NWCommunicationEngine::ICommandSession;

// Handed to registration_ in the fixture, which runs it for a type 80 packet. It fills in no
// field, so the device gets a default reply, seen by the first test as command 81.
void AnswerRegistration(ICommandSession* session)
{
    ZEP_NWDeviceRegister::CPacketDeviceRegisterReply reply;
    session->Reply(&reply);
}

// Keeps what SessionConnect was told, while the losses are counted by CountingOwner in count.
class Owner : public ICommandServerAction, public CountingOwner {
public:
    uint32_t SessionConnect(uint32_t index, ICommandSession* session) override
    {
        // The session reports its loss to the action set here. Without this line the first test's
        // wait for owner.count would run out.
        session->SetAction(this);
        // The tag is what a processor later finds as the session's user data, so the first test
        // expects 0 for slot 0.
        session->SetUserData(index);
        connects.fetch_add(1);
        lastIndex = index;
        return 0;
    }
    std::atomic<uint32_t> connects{0};
    // Starts at a value that is no slot, so that an index of 0 proves a call was made. Atomic
    // because the server calls in from a thread of its own while the test reads.
    std::atomic<uint32_t> lastIndex{0xFFFFFFFFu};
};

class CommandServer : public ::testing::Test {
protected:
    // Both processors are in the registry before Start, so no device can connect while one is
    // still absent.
    void SetUp() override
    {
        CPacketProcessor* processor = nullptr;
        ASSERT_EQ(server_.GetPacketProxy()->GetPacketProcessor(&processor), 0u);
        ASSERT_TRUE(Replace(processor, 80, &registration_));
        // Registered here only to show that no heartbeat reaches it.
        ASSERT_TRUE(processor->Register(78, &heartbeat_) == 0);
        port_ = kst_test::FreeTestPort(ZEP_System::SOCKET_KIND_TCP);
        ASSERT_NE(port_, 0);
        ASSERT_EQ(server_.Start("127.0.0.1", port_), 0u);
    }
    // Also runs after a test that has stopped the server itself, which is fine because a repeated
    // Stop returns 0.
    void TearDown() override { server_.Stop(); }

    // A type 80 packet with the given serial. The reply carries the same serial at byte 8 of its
    // header, which is how the tests match the two.
    static std::string Register(uint32_t serial)
    {
        return rawpeer::Packet(serial, rawpeer::Doc("80", "<DeviceRegister DeviceID=\"7\" DeviceCmdPort=\"8000\" />"));
    }

    // The processors are declared before the server, so they are destroyed after it and the
    // registry's pointers to them stay valid for the server's whole life.
    CountingProcess registration_{&AnswerRegistration};
    CountingProcess heartbeat_;
    CCommandServer server_;
    uint16_t port_ = 0;
};

TEST_F(CommandServer, ADeviceRegistersAndReachesNothingElse)
{
    Owner owner;
    // Set after Start but before the peer connects, early enough for SessionConnect to reach the
    // owner.
    server_.SetAction(&owner);
    rawpeer::Peer peer(port_);
    ASSERT_TRUE(peer.Connected());
    ASSERT_TRUE(peer.Send(Register(0x10001)));
    std::string header, body;
    ASSERT_TRUE(peer.ReadPacket(3000, &header, &body));
    EXPECT_EQ(rawpeer::WordAt(header, 8), 0x10001u);
    EXPECT_NE(body.find("<Command ID=\"81\">"), std::string::npos) << body;
    EXPECT_NE(body.find("DeviceRegisterReply"), std::string::npos);
    // No wait is needed here: the reply has been read, and the connection was announced before its
    // first packet was served.
    EXPECT_EQ(owner.connects.load(), 1u);
    EXPECT_EQ(owner.lastIndex.load(), 0u);
    EXPECT_EQ(registration_.userData.load(), 0u) << "the slot index is the session's tag";

    // A heartbeat notice is no packet of this registry: the error header answers it.
    ASSERT_TRUE(peer.Send(rawpeer::Packet(0x10002, rawpeer::Doc("78", "<HeartBeatNotice UserData=\"0\" />"))));
    ASSERT_TRUE(peer.ReadPacket(3000, &header, &body));
    EXPECT_EQ(header, rawpeer::ErrorHeader(0x10002));
    EXPECT_EQ(heartbeat_.count.load(), 0u);

    // A lost device is reported; its slot stays until the owner destroys it.
    ::shutdown(peer.Fd(), SHUT_RDWR);
    // The loss is noticed by a server thread, so the count is polled for up to three seconds.
    ASSERT_TRUE(WaitFor([&] { return owner.count.load() == 1; }, 3000));
    EXPECT_EQ(server_.GetSessionNumber(), 1u);
    EXPECT_EQ(server_.DestroySession(0), 0u);
    EXPECT_EQ(server_.GetSessionNumber(), 0u);
    // The slot is empty by now, and an empty slot gives the same 1 as the index 512 below.
    EXPECT_EQ(server_.DestroySession(0), 1u);
    EXPECT_EQ(server_.DestroySession(512), 1u);
}

TEST_F(CommandServer, EveryConnectionIsServedWithoutAnOwnerAndStopFreesAllSlots)
{
    std::vector<std::unique_ptr<rawpeer::Peer>> peers;
    for (uint32_t i = 0; i < 3; ++i) {
        peers.push_back(std::make_unique<rawpeer::Peer>(port_));
        ASSERT_TRUE(peers.back()->Connected());
        // Each peer has its own serial, so a reply sent to the wrong connection would show: the
        // third one expects 0x20002.
        ASSERT_TRUE(peers.back()->Send(Register(0x20000 + i)));
        std::string header, body;
        ASSERT_TRUE(peers.back()->ReadPacket(3000, &header, &body)) << i;
        EXPECT_EQ(rawpeer::WordAt(header, 8), 0x20000 + i);
    }
    // Each reply was read before the next connection was made, so all three sessions exist and can
    // be counted at once.
    EXPECT_EQ(server_.GetSessionNumber(), 3u);
    EXPECT_EQ(registration_.userData.load(), 0xFFFFFFFFu) << "no owner set a tag";
    EXPECT_EQ(server_.Stop(), 0u);
    EXPECT_EQ(server_.GetSessionNumber(), 0u);
    EXPECT_EQ(server_.Stop(), 0u);
    for (auto& peer : peers) {
        std::string rest;
        EXPECT_FALSE(peer->Read(1, 2000, &rest)) << "closed by the stop";
    }
    // The port can be listened on again.
    EXPECT_EQ(server_.Start("127.0.0.1", port_), 0u);
}

// With every slot in use the next connection is closed at once while the server goes on
// listening: a slot freed serves the next device.
TEST_F(CommandServer, TheConnectionPastTheLastSlotIsClosedAndTheServerKeepsListening)
{
    std::vector<std::unique_ptr<rawpeer::Peer>> peers;
    for (uint32_t i = 0; i < CCommandServer::kSessionCount; ++i) {
        peers.push_back(std::make_unique<rawpeer::Peer>(port_));
        ASSERT_TRUE(peers.back()->Connected()) << i;
    }
    // Connected() only shows that the system completed the handshake. The server takes the
    // connections over in its own time, so the test waits until all slots are filled before it
    // tries one more.
    ASSERT_TRUE(WaitFor([&] { return server_.GetSessionNumber() == CCommandServer::kSessionCount; }, 30000))
        << server_.GetSessionNumber();
    rawpeer::Peer extra(port_);
    ASSERT_TRUE(extra.Connected()) << "the listening socket still accepts";
    EXPECT_TRUE(extra.ClosedWithin(5000)) << "no slot: closed at once";
    EXPECT_EQ(server_.GetSessionNumber(), CCommandServer::kSessionCount);

    // One device goes and its slot is freed: the next one is served.
    peers[7].reset();
    // Every slot is in use, so this returns 0 whichever device holds slot 7. The closed peer alone
    // would not free it, since a lost session keeps its slot until it is destroyed.
    ASSERT_EQ(server_.DestroySession(7), 0u);
    rawpeer::Peer next(port_);
    ASSERT_TRUE(next.Connected());
    ASSERT_TRUE(next.Send(Register(0x30001)));
    std::string header, body;
    ASSERT_TRUE(next.ReadPacket(5000, &header, &body));
    EXPECT_EQ(rawpeer::WordAt(header, 8), 0x30001u);
    // One slot freed and one taken again brings the count back to the full number.
    EXPECT_EQ(server_.GetSessionNumber(), CCommandServer::kSessionCount);
}

TEST(CommandServerStart, AStartThatCannotListenLeavesNothingRunning)
{
    const uint16_t port = kst_test::FreeTestPort(ZEP_System::SOCKET_KIND_TCP);
    ASSERT_NE(port, 0);
    CCommandServer first;
    ASSERT_EQ(first.Start("127.0.0.1", port), 0u);
    // Counted with the first server already running, so its threads belong to the baseline and any
    // extra one would come from the failed start.
    const size_t threads = Threads().size();
    CCommandServer second;
    EXPECT_EQ(second.Start("127.0.0.1", port), 1u);
    EXPECT_EQ(Threads().size(), threads);
    // Stop returns 0 even on a server whose Start failed.
    EXPECT_EQ(second.Stop(), 0u);
    EXPECT_EQ(first.Stop(), 0u);
}

} // namespace
