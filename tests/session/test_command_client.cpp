// A command client against the emulated device: requests and their replies, the
// result codes of every way a request can end, device packets in, a lost connection,
// stopping under a waiting caller, and the connect time-out.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "cmdpacketdefine.h"
#include "commandclient.h"
#include "emulator/emulatorclient.h"
#include "heartbeatpacketdefine.h"
#include "kit/kit_support.h"
#include "session/session_support.h"

namespace {

using namespace session_test;
using ZEP_CmdPacket::CPacketLoginGetFlag;
using ZEP_CmdPacket::CPacketLoginGetFlagReply;
using ZEP_NWCommunicationEngine::CCommandClient;
using ZEP_NWCommunicationEngine::CCommandSession;
using ZEP_NWCommunicationEngine::CPacketProcessor;
using ZEP_NWCommunicationEngine::ICommandSession;

// Runs a CCommandClient over a loopback connection to an emulated device and checks both what the
// calls return and what the device received. A test usually scripts the device with text commands,
// connects, and then calls from one or more threads; this flag is given to the emulator at its
// start and must come back in replies. Replies and device packets come in on a thread made by
// Start, which wakes the waiting caller or runs the registered processor. Lost connections are
// counted by the owner object, which makes it possible to tell a loss from a plain stop.
constexpr uint32_t kLoginFlag = 305419896;

class CommandClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(emu_.Start({"--login-flag", std::to_string(kLoginFlag), "--blackhole"})) << emu_.LastError();
    }
    void TearDown() override
    {
        // The client stops before the device goes away, so the end of the emulator does not reach
        // it as a lost connection.
        client_.Stop();
        emu_.Stop();
    }
    void Connect()
    {
        // The owner is set before Start, so a loss right after connecting is already reported to
        // it.
        client_.SetAction(&owner_);
        ASSERT_EQ(client_.Start("127.0.0.1", emu_.CommandPort(), 2000), 0u);
    }
    // Works before Connect as well, which lets a test replace processors before any packet can
    // arrive.
    CPacketProcessor* Processor()
    {
        CPacketProcessor* processor = nullptr;
        client_.GetPacketProxy()->GetPacketProcessor(&processor);
        return processor;
    }
    bool Ok(const std::string& line) { return emu_.Ok(line); }

    kst_emu::Emulator emu_;
    CountingOwner owner_;
    // Declared last and so destroyed first, while the owner it points to still exists.
    CCommandClient client_;
};

TEST_F(CommandClient, ACallGetsItsReply)
{
    Connect();
    CPacketLoginGetFlag request;
    CPacketLoginGetFlagReply reply;
    EXPECT_EQ(client_.Call(&request, &reply, 3000), 0u);
    EXPECT_EQ(reply.m_dwLoginFlag, kLoginFlag);
    kst_emu::PacketRecord seen;
    ASSERT_TRUE(emu_.WaitForPacket(26, 2000, &seen));
    // Serial 0 is kept for packets that belong to no request, so a call must carry a number from 1
    // to 32767.
    EXPECT_GE(seen.serial, 1u);
    EXPECT_LE(seen.serial, 32767u);
    EXPECT_EQ(seen.element, "LoginGetFlag");
    uint32_t owner = 0;
    ASSERT_EQ(client_.GetUserData(&owner), 0u);
    EXPECT_EQ(owner, CCommandSession::kNoOwner);
}

TEST_F(CommandClient, EightThreadsEachGetTheirOwnReplies)
{
    // The device copies the request's Interval into the reply's CmdReply.
    ASSERT_TRUE(Ok("reply 74 75 echo=CmdReply echofrom=Interval"));
    Connect();
    constexpr int kThreads = 8;
    constexpr int kCalls = 200;
    std::atomic<int> wrong{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i) {
                ZEP_NWHeartBeat::CPacketHeartBeatSubscribe request;
                ZEP_NWHeartBeat::CPacketHeartBeatSubscribeReply reply;
                // Unique over all threads: thread 2, call 5 gives 200006, and 200 calls never
                // reach the next thread's range. It is never 0, so the preset reply value cannot
                // pass for an answer.
                request.m_dwInterval = static_cast<uint32_t>(t * 100000 + i + 1);
                reply.m_dwCmdReply = 0;
                // A call that failed and a call that got another thread's reply are counted apart,
                // since only the second means that replies were mixed up.
                if (client_.Call(&request, &reply, 10000) != 0)
                    failed.fetch_add(1);
                else if (reply.m_dwCmdReply != request.m_dwInterval)
                    wrong.fetch_add(1);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(CommandClient, EveryEndOfARequestHasItsCode)
{
    Connect();
    // Expected codes: 0 for a reply, 30 when the device answers with an error, 9 when the time
    // runs out. Each holds for Call and for Request, which has no reply object.
    const struct {
        const char* rule;
        bool request; // Request (no reply object) instead of Call
        uint32_t timeout; // 0: the two-argument form with attribute 2 at 300 ms
        uint32_t expected;
    } cases[] = {
        {"default all", false, 3000, 0},
        {"default all", true, 3000, 0},
        {"error 26", false, 3000, 30},
        {"error 26", true, 3000, 30},
        // Another reply class under the request's serial is no reply to it.
        {"reply 26 29", false, 300, 9},
        {"reply 26 29", true, 300, 9},
        {"drop 26", false, 300, 9},
        {"silence on", false, 0, 9},
        {"silence on", true, 0, 9},
    };
    for (const auto& c : cases) {
        // Silence and the rules of the last case stay in force on the device, so both are reset
        // before the new rule is set.
        ASSERT_TRUE(Ok("silence off"));
        ASSERT_TRUE(Ok("default all"));
        ASSERT_TRUE(Ok(c.rule)) << c.rule;
        // Shortens the attribute for one case only; just the calls without a time-out argument use
        // it, and the old value returns at the end of each round.
        ReplyTimeout attribute(300);
        CPacketLoginGetFlag request;
        CPacketLoginGetFlagReply reply;
        const auto start = std::chrono::steady_clock::now();
        uint32_t result = 0;
        if (c.timeout == 0)
            result = c.request ? client_.Request(&request) : client_.Call(&request, &reply);
        else
            result = c.request ? client_.Request(&request, c.timeout) : client_.Call(&request, &reply, c.timeout);
        EXPECT_EQ(result, c.expected) << c.rule << (c.request ? " (Request)" : " (Call)");
        // A time-out must really have been waited for. The bound is a little under 300 ms because
        // MsSince cuts off to whole milliseconds.
        if (c.expected == 9) {
            EXPECT_GE(MsSince(start), 290) << c.rule;
        }
    }
}

TEST_F(CommandClient, TheReplyTimeOutIsUnsignedAndZeroReturnsAtOnce)
{
    Connect();
    {
        // 2^31 ms: a wait, not a failure.
        ReplyTimeout attribute(0x80000000u);
        CPacketLoginGetFlag request;
        CPacketLoginGetFlagReply reply;
        EXPECT_EQ(client_.Call(&request, &reply), 0u);
        EXPECT_EQ(reply.m_dwLoginFlag, kLoginFlag);
    }
    // Takes the first request out of the device's record, so the wait at the end can be satisfied
    // only by the second one.
    ASSERT_TRUE(emu_.WaitForPacket(26, 2000));
    CPacketLoginGetFlag request;
    CPacketLoginGetFlagReply reply;
    // A zero wait gives 1, not the 9 of a time-out that ran down, and the request still goes out
    // to the device.
    EXPECT_EQ(client_.Call(&request, &reply, 0), 1u);
    EXPECT_TRUE(emu_.WaitForPacket(26, 2000)) << "sent before the zero wait";
}

// A plain function, since CountingProcess takes a function pointer. Answering twice shows that the
// request's serial is used up by the first answer.
void AnswerTwice(ICommandSession* session)
{
    ZEP_NWHeartBeat::CPacketHeartBeatNoticeReply answer;
    session->Reply(&answer);
    session->Reply(&answer);
}

TEST_F(CommandClient, DevicePacketsReachTheirProcessorOnTheReceiveThread)
{
    CountingProcess notice;
    CountingProcess heartbeat(&AnswerTwice);
    // Both processors are replaced before connecting, so that the receive thread never finds the
    // registry's own ones.
    ASSERT_TRUE(Replace(Processor(), 72, &notice));
    ASSERT_TRUE(Replace(Processor(), 78, &heartbeat));
    // Taken before and after Connect: a thread found only in the second set was made by Start.
    const std::set<uint32_t> before = Threads();
    Connect();
    const std::set<uint32_t> after = Threads();

    ASSERT_TRUE(Ok("send id=72 serial=0x10001"));
    ASSERT_TRUE(WaitFor([&] { return notice.count.load() > 0; }, 3000));
    // Leaves time for a second delivery of the same packet, which would raise the count above 1.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(notice.count.load(), 1u);
    EXPECT_NE(notice.thread.load(), static_cast<uint32_t>(::gettid()));
    EXPECT_EQ(before.count(notice.thread.load()), 0u);
    EXPECT_EQ(after.count(notice.thread.load()), 1u) << "a thread made by Start";
    EXPECT_EQ(notice.userData.load(), CCommandSession::kNoOwner);

    // A device request: the first answer carries its serial, the second serial 0.
    ASSERT_TRUE(Ok("send id=78 serial=77"));
    kst_emu::PacketRecord first, second;
    ASSERT_TRUE(emu_.WaitForPacket(79, 3000, &first));
    ASSERT_TRUE(emu_.WaitForPacket(79, 3000, &second));
    EXPECT_EQ(first.serial, 77u);
    EXPECT_EQ(second.serial, 0u);
    EXPECT_EQ(owner_.count.load(), 0u);
}

TEST_F(CommandClient, UndecodablePacketsGetTheErrorHeaderWithTheirSerial)
{
    Connect();
    // Seven kinds of packet that cannot be decoded, each with a serial of its own from 70001 to
    // 70007, so every error header can be matched to the packet that caused it.
    const char* kinds[] = {
        "unknownid serial=70001",          "unknownid value=abc serial=70002", "unknownid value=0 serial=70003",
        "headeronly flag=0 serial=70004",  "notxml serial=70005",              "deep serial=70006",
        "unknownid value=26 serial=70007", // a request type: no factory on this side
    };
    kit_test::LogCapture log;
    // Counts up together with the list above; the order of the kinds and their serials must stay
    // in step.
    uint32_t serial = 70001;
    for (const char* kind : kinds) {
        ASSERT_TRUE(Ok(std::string("malformed ") + kind)) << kind;
        const std::string line = emu_.WaitForLine(
            [&](const std::string& l) { return l.rfind("ERRHDR", 0) == 0 && kst_emu::LogField(l, "serial") == std::to_string(serial); },
            3000);
        EXPECT_FALSE(line.empty()) << kind;
        ++serial;
    }
    // Each failed decode is logged where the packet was received, as a failed dispatch is.
    // (The line follows the error header, so it is waited for.)
    auto failed = [&] { return log.Count({"ZEP_NWCommunicationEngine::CCommandSession::handle_recv ", "Failed."}); };
    // The result is not checked here because the exact count follows; the wait only gives the last
    // log line time to arrive.
    WaitFor([&] { return failed() >= 7; }, 3000);
    EXPECT_EQ(failed(), 7u);
    // The connection is still good.
    CPacketLoginGetFlag request;
    CPacketLoginGetFlagReply reply;
    // Bad content costs only the packet itself: the same session still answers and no loss was
    // reported.
    EXPECT_EQ(client_.Call(&request, &reply, 3000), 0u);
    EXPECT_EQ(owner_.count.load(), 0u);
}

TEST_F(CommandClient, AnOversizedBodyIsOneLossAndTheNextCallFails)
{
    Connect();
    // Unlike the packets of the test before, this one ends the connection.
    ASSERT_TRUE(Ok("malformed oversize"));
    ASSERT_TRUE(WaitFor([&] { return owner_.count.load() > 0; }, 3000));
    ICommandSession* session = nullptr;
    client_.GetSession(&session);
    EXPECT_EQ(owner_.last.load(), session);
    // Waits for a second report of the same loss, which must not come.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(owner_.count.load(), 1u);
    CPacketLoginGetFlag request;
    CPacketLoginGetFlagReply reply;
    // The call fails with 1 on the lost session, not with the 9 of a time-out, and it does not
    // count as another loss.
    EXPECT_EQ(client_.Call(&request, &reply, 3000), 1u);
    EXPECT_EQ(owner_.count.load(), 1u);
}

TEST_F(CommandClient, StopWakesAWaitingCallAndEndsTheReceiveThread)
{
    // The device never answers this request, so the caller stays in its wait until something else
    // ends it.
    ASSERT_TRUE(Ok("drop 26"));
    const size_t threadsBefore = Threads().size();
    Connect();
    EXPECT_GT(Threads().size(), threadsBefore);
    // Preset to 99, which no call here returns, so the 1 checked below must come from the call.
    std::atomic<uint32_t> result{99};
    std::atomic<int64_t> waited{0};
    std::thread caller([&] {
        CPacketLoginGetFlag request;
        CPacketLoginGetFlagReply reply;
        const auto start = std::chrono::steady_clock::now();
        result = client_.Call(&request, &reply, 20000);
        waited = MsSince(start);
    });
    // Once the device has the request, the caller has sent it; the short pause then lets it enter
    // its wait before the stop.
    ASSERT_TRUE(emu_.WaitForPacket(26, 3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto stop = std::chrono::steady_clock::now();
    EXPECT_EQ(client_.Stop(), 0u);
    caller.join();
    EXPECT_EQ(result.load(), 1u);
    EXPECT_LT(MsSince(stop), 5000);
    // Far below the 20 seconds the call was given, so it was the stop that ended the wait and not
    // the time-out.
    EXPECT_LT(waited.load(), 10000);
    EXPECT_TRUE(WaitFor([&] { return Threads().size() == threadsBefore; }, 2000));
    EXPECT_EQ(owner_.count.load(), 0u) << "a stop is no loss";
    // The slot is free again.
    Connect();
    CPacketLoginGetFlag request;
    // Gives 9 and not 1: the new session sends and waits normally, and only the device's drop rule
    // keeps the reply away.
    EXPECT_EQ(client_.Request(&request, 300), 9u) << "26 is still dropped";
}

TEST_F(CommandClient, RestartsUnderWaitingCallersLeaveNothingBehind)
{
    // Callers go on calling while the session is stopped and started again under them:
    // in their waits, between status test and lock, or just after a restart. The
    // sanitizers see every stale access.
    ASSERT_TRUE(Ok("reply 26 27 delay=15"));
    std::atomic<int> unexpected{0};
    std::atomic<int> replies{0};
    std::atomic<bool> done{false};
    Connect();
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&] {
            // Bounds the callers' loops even if done is never set.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!done.load() && std::chrono::steady_clock::now() < end) {
                CPacketLoginGetFlag request;
                CPacketLoginGetFlagReply reply;
                const uint32_t result = client_.Call(&request, &reply, 2000);
                // Only two results are allowed: 0 with the right flag, or 1 because the session
                // was stopped. A time-out or any other code counts as unexpected.
                if (result == 0) {
                    replies.fetch_add(1);
                    if (reply.m_dwLoginFlag != kLoginFlag)
                        unexpected.fetch_add(1);
                } else if (result != 1) {
                    unexpected.fetch_add(1);
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1)); // stopped: wait for the restart
                }
            }
        });
    }
    for (int round = 0; round < 15; ++round) {
        // The pause grows from 10 ms to 52 ms over the rounds. The first stops come before a 15 ms
        // reply can arrive, the later ones after some replies, so the stop meets callers at
        // different points.
        std::this_thread::sleep_for(std::chrono::milliseconds(10 + round * 3));
        EXPECT_EQ(client_.Stop(), 0u);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(client_.Start("127.0.0.1", emu_.CommandPort(), 2000), 0u);
    }
    done = true;
    for (auto& caller : callers)
        caller.join();
    EXPECT_EQ(unexpected.load(), 0);
    // Without at least one good reply the test would pass even if every call had been refused.
    EXPECT_GT(replies.load(), 0);
    // Fifteen stops under load must not be reported as lost connections.
    EXPECT_EQ(owner_.count.load(), 0u);
}

TEST_F(CommandClient, StartAndStopEdges)
{
    // Nothing answers the black hole within the connect time-out.
    const auto start = std::chrono::steady_clock::now();
    // A connect that runs out of time has a code of its own, 14, and leaves no session behind, so
    // the stop that follows has nothing to end and still gives 0.
    EXPECT_EQ(client_.Start("127.0.0.1", emu_.BlackholePort(), 300), 14u);
    EXPECT_GE(MsSince(start), 250);
    EXPECT_EQ(client_.Stop(), 0u) << "stop without a session";

    Connect();
    // A second start on a running client is refused with 8 and must not disturb the session in
    // use, which the next call proves.
    EXPECT_EQ(client_.Start("127.0.0.1", emu_.CommandPort(), 2000), 8u);
    CPacketLoginGetFlag request;
    CPacketLoginGetFlagReply reply;
    EXPECT_EQ(client_.Call(&request, &reply, 3000), 0u) << "the first session runs on";

    // An event goes out with serial 0.
    ZEP_NWHeartBeat::CPacketHeartBeatNoticeReply notice;
    // An event expects no reply, so it is sent without a serial from the request range.
    EXPECT_EQ(client_.Event(&notice), 0u);
    kst_emu::PacketRecord seen;
    ASSERT_TRUE(emu_.WaitForPacket(79, 2000, &seen));
    EXPECT_EQ(seen.serial, 0u);

    // Never started and without an owner, so there is nobody to pass a lost connection on to and
    // the report gives 1.
    CCommandClient orphan;
    ICommandSession* session = nullptr;
    orphan.GetSession(&session);
    EXPECT_EQ(orphan.SessionDisconnect(session), 1u);
}

} // namespace
