// The device's forced deletion of a user, in pieces: the holder of the host's callback
// (set, refuse, replace as a pair), its export, the process of the device's packet on a
// session that names no client, and the destroyer's handler of job type 11.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "cmdpacketdefine.h"
#include "commandsession.h"
#include "deleteuserforcedestroy.h"
#include "deleteuserforceprocess.h"
#include "kestrion.h"
#include "kit/kit_support.h"
#include "packetprocessordefine.h"

namespace {

using ZEP_ApplicationLayer::CDeleteUserForce;
using ZEP_NWCommunicationEngine::ICommandSession;
using ZEP_NWCommunicationEngine::IPacketBase;

// What a callback was last given and how often it ran. The callbacks raise count last, so a reader
// that sees the new count also sees that call's handle and data.
struct Calls {
    std::atomic<uint32_t> count{0};
    std::atomic<uint32_t> handle{0};
    std::atomic<uint32_t> data{0};
};
Calls g_first;
Calls g_second;

void FirstCallback(uint32_t handle, uint32_t data)
{
    g_first.handle = handle;
    g_first.data = data;
    ++g_first.count;
}

void SecondCallback(uint32_t handle, uint32_t data)
{
    g_second.handle = handle;
    g_second.data = data;
    ++g_second.count;
}

// The records are global and outlive a test, so each test that counts calls starts by clearing
// them.
void ResetCalls()
{
    for (Calls* c : {&g_first, &g_second}) {
        c->count = 0;
        c->handle = 0;
        c->data = 0;
    }
}

TEST(DeleteUserForceHolder, CallsTheStoredPairAndRefusesNull)
{
    ResetCalls();
    kit_test::LogCapture log;
    CDeleteUserForce holder;
    // A holder without a callback answers 1 and logs it instead of calling through a null pointer.
    EXPECT_EQ(holder.DeleteUserForce(3), 1u);
    EXPECT_EQ(log.Count({"CDeleteUserForce::DeleteUserForce m_pDeleteUserForce is NULL\n"}), 1u);

    EXPECT_EQ(holder.SetDeleteUserForce(&FirstCallback, 0xA1), 0u);
    // The null comes with a different word, 0xB2, to show that the refusal happens before either
    // half of the pair is stored. The next call must still deliver 0xA1.
    EXPECT_EQ(holder.SetDeleteUserForce(nullptr, 0xB2), 1u);
    EXPECT_EQ(log.Count({"CDeleteUserForce::SetDeleteUserForce pDeleteUserForce is NULL\n"}), 1u);
    EXPECT_EQ(holder.DeleteUserForce(511), 0u);
    EXPECT_EQ(g_first.count.load(), 1u);
    EXPECT_EQ(g_first.handle.load(), 511u);
    EXPECT_EQ(g_first.data.load(), 0xA1u) << "a refused null leaves the word set before";

    EXPECT_EQ(holder.SetDeleteUserForce(&SecondCallback, 0xC3), 0u);
    EXPECT_EQ(holder.DeleteUserForce(7), 0u);
    // The first count stays at 1: setting a new callback replaces the old one rather than adding
    // to it.
    EXPECT_EQ(g_first.count.load(), 1u);
    EXPECT_EQ(g_second.count.load(), 1u);
    EXPECT_EQ(g_second.handle.load(), 7u);
    EXPECT_EQ(g_second.data.load(), 0xC3u);
}

// While one thread replaces the pair over and over, every call sees a callback together
// with its own word, never one with the other's.
std::atomic<uint32_t> g_mismatch{0};
// Each callback knows the one word it is registered with, 1 here and 2 for CallbackTwo. If a call
// took the function from one pair and the word from the other, say CallbackTwo with 1, the
// mismatch would be counted.
void CallbackOne(uint32_t, uint32_t data)
{
    if (data != 1)
        ++g_mismatch;
}
void CallbackTwo(uint32_t, uint32_t data)
{
    if (data != 2)
        ++g_mismatch;
}

TEST(DeleteUserForceHolder, PairIsReplacedAsAWhole)
{
    g_mismatch = 0;
    kit_test::LogCapture log;
    CDeleteUserForce holder;
    // A pair is stored before the setter thread starts, so no call can find the holder empty. That
    // would log a line and fail the check for an empty log at the end.
    ASSERT_EQ(holder.SetDeleteUserForce(&CallbackOne, 1), 0u);
    std::atomic<bool> done{false};
    std::thread setter([&] {
        // Even rounds store the second pair and odd rounds the first, so every round changes both
        // halves and gives the calling thread a chance to catch them apart.
        for (int i = 0; i < 20000; ++i) {
            if (i % 2 == 0)
                holder.SetDeleteUserForce(&CallbackTwo, 2);
            else
                holder.SetDeleteUserForce(&CallbackOne, 1);
        }
        done = true;
    });
    // Calls go on while the setter works, with 200000 as the upper bound. The results do not
    // matter here, since the callbacks do the checking.
    for (int i = 0; i < 200000 && !done; ++i)
        holder.DeleteUserForce(0);
    // The setter uses the holder and done by reference, so it must have ended before they go out
    // of scope.
    setter.join();
    EXPECT_EQ(g_mismatch.load(), 0u);
    // Lines()[0] is evaluated only when the check fails, that is when there is a line to show.
    EXPECT_TRUE(log.Lines().empty()) << log.Lines()[0];
}

TEST(DeleteUserForceExport, StartedStateAndNullCallback)
{
    ResetCalls();
    // Before the start even a valid callback is refused with 2. Its word 1 must not turn up later,
    // when 0x55 is expected.
    EXPECT_EQ(Kestrion_DeleteUserForceCB(&FirstCallback, 1), 2u);
    ASSERT_EQ(Kestrion_Start(), 0u);
    EXPECT_EQ(Kestrion_DeleteUserForceCB(&FirstCallback, 0x55), 0u);
    {
        kit_test::LogCapture log;
        // Once started, the null itself is the reason for the refusal, with its own code 4 instead
        // of 2.
        EXPECT_EQ(Kestrion_DeleteUserForceCB(nullptr, 0x66), 4u);
        EXPECT_EQ(log.Count({"Kestrion_DeleteUserForceCB cbDeleteUserForce is NULL\n"}), 1u);
    }
    // The callback set before the refused call still applies, with its own word.
    EXPECT_EQ(ZEP_ApplicationLayer::GetDeleteUserForce().DeleteUserForce(9), 0u);
    EXPECT_EQ(g_first.count.load(), 1u);
    EXPECT_EQ(g_first.handle.load(), 9u);
    EXPECT_EQ(g_first.data.load(), 0x55u);
    EXPECT_EQ(Kestrion_Stop(), 0u);
    // The stop brings the refusal back, so a host can register a callback only between start and
    // stop.
    EXPECT_EQ(Kestrion_DeleteUserForceCB(&SecondCallback, 1), 2u);
}

// A session stand-in that records what the process sends back.
class RecordingSession : public ICommandSession {
public:
    explicit RecordingSession(uint32_t userData) : m_dwUserData(userData) {}

    // The comma expression counts the call and then returns 1. Reply is the one way of sending
    // that is not counted as forbidden, so a test can tell an answer from any other traffic.
    uint32_t Call(IPacketBase*, IPacketBase*, uint32_t) override { return ++m_forbidden, 1; }
    uint32_t Call(IPacketBase*, IPacketBase*) override { return ++m_forbidden, 1; }
    uint32_t Request(IPacketBase*, uint32_t) override { return ++m_forbidden, 1; }
    uint32_t Request(IPacketBase*) override { return ++m_forbidden, 1; }
    // Keeps only the packet's type id, read during the call, so the packet need not outlive it.
    uint32_t Reply(IPacketBase* packet) override
    {
        uint32_t id = 0;
        packet->GetTypeID(&id);
        m_replies.push_back(id);
        return 0;
    }
    uint32_t Event(IPacketBase*) override { return ++m_forbidden, 1; }
    uint32_t SetUserData(uint32_t data) override { return m_dwUserData = data, 0; }
    // The process learns from this word which client the session belongs to, so the constructor's
    // argument selects the case under test.
    uint32_t GetUserData(uint32_t* data) override { return *data = m_dwUserData, 0; }
    uint32_t SetAction(ZEP_NWCommunicationEngine::ICommandSessionAction*) override { return 0; }
    uint32_t GetLocalAddress(char* text) override { return text[0] = '\0', 0; }
    uint32_t GetPeerAddress(char* text) override { return text[0] = '\0', 0; }

    uint32_t m_dwUserData;
    uint32_t m_forbidden = 0;
    std::vector<uint32_t> m_replies;
};

TEST(DeleteUserForceProcess, SessionWithoutClientGetsNoAnswer)
{
    ResetCalls();
    // A working callback is registered first. Without one, the count of 0 at the end would prove
    // nothing.
    ASSERT_EQ(ZEP_ApplicationLayer::GetDeleteUserForce().SetDeleteUserForce(&SecondCallback, 4), 0u);
    ZEP_CmdPacket::CPacketDeleteUserForceProcess process;
    ZEP_CmdPacket::CDeleteUserForceDefine packet;
    // No owner (a session that never logged in), a handle out of range, a free slot.
    for (uint32_t tag : {0xFFFFFFFFu, 512u, 0u, 17u}) {
        RecordingSession session(tag);
        EXPECT_EQ(process.Process(&session, &packet), 1u) << tag;
        EXPECT_TRUE(session.m_replies.empty()) << tag;
        EXPECT_EQ(session.m_forbidden, 0u) << tag;
    }
    EXPECT_EQ(g_second.count.load(), 0u) << "the host hears of no client it does not have";
    // The process for the reply packet accepts what it is given with 0 and sends nothing back,
    // even on a session without a client.
    ZEP_CmdPacket::CPacketDeleteUserForceReplyProcess empty;
    RecordingSession session(0);
    EXPECT_EQ(empty.Process(&session, &packet), 0u);
    EXPECT_TRUE(session.m_replies.empty());
}

TEST(DeleteUserForceDestroy, RefusesOtherJobsAndHandles)
{
    kit_test::LogCapture log;
    ZEP_NWDeviceRegister::CDeleteUserForceDestroy destroy;
    // Word 0 of the job holds its type and word 3 the client handle; the rest stays zero.
    ZEP_ApplicationLayer::tagDestroyParameter job{};
    job.m_adwWord[0] = 10;
    // The handle is within range, so the refusal and its log line can come only from the type, 10
    // instead of 11.
    job.m_adwWord[3] = 1;
    EXPECT_EQ(destroy.Destroy(&job), 1u);
    EXPECT_EQ(log.Count({"CDeleteUserForceDestroy::Destroy Type error : 10\n"}), 1u);

    job.m_adwWord[0] = ZEP_ApplicationLayer::eDestroyDeleteUserForce;
    // 512 is the first value past the highest handle, 511, and so tests the edge of the range
    // check.
    job.m_adwWord[3] = 512;
    EXPECT_EQ(destroy.Destroy(&job), 1u);
    EXPECT_EQ(log.Count({"CDeleteUserForceDestroy::Destroy dwUserID error : 512"}), 1u);

    // A handle in range whose slot holds no client.
    job.m_adwWord[3] = 5;
    // The type is still the valid one set above, so this job passes both earlier checks and fails
    // only at the lookup of the client.
    EXPECT_EQ(destroy.Destroy(&job), 1u);
    EXPECT_EQ(log.Count({"client/src/src/deleteuserforcedestroy.cpp", "Failed"}), 1u);
}

} // namespace
