// The live stream against a scripted device: its requests byte for byte, refused and
// failed connects, frames and raw data reaching the host, serial gaps, the byte
// counters, the keep-alive's examination and the queueing for reconnection.
#include <gtest/gtest.h>

#include "live/livefixture.h"
#include "realstream.h"

namespace {

using namespace livetest;
using mediatest::Bytes;
using mediatest::LogCapture;
using ZEP_ApplicationLayer::CRealStream;
using ZEP_ApplicationLayer::CRealStreamKeepAlive;
using ZEP_ApplicationLayer::IRealStream;
using ZEP_ApplicationLayer::tagRealStreamInfo;
using ZEP_ApplicationLayer::tagRealStreamPara;

// The expected log lines spell this handle out as index:37 and stream:37, so those strings have to
// change with it.
constexpr uint32_t kHandle = 37;
// The scripted create reply hands out session 7, and the start, stop and destroy texts carry it
// back. Those strings spell the number out, so changing the constant alone breaks the match.
constexpr uint32_t kSession = 7;

// Expected requests are compared as whole documents, so attribute order and spacing count. Channel
// 1, mode 1 and type 2 come from the first three values of para.
const std::string kCreate = Sent("136", "<RealStreamCreateRequest Channel=\"1\" Mode=\"1\" Type=\"2\" />");
const std::string kStart = Sent("138", "<RealStreamStartRequest MediaSession=\"7\" />");
const std::string kStop = Sent("140", "<RealStreamStopRequest MediaSession=\"7\" />");
const std::string kDestroy = Sent("142", "<RealStreamDestroyRequest MediaSession=\"7\" />");

// Holds one stream wired to the scripted device, the media port, the keep-alive and the recording
// reconnect scheduler. Every request succeeds unless a test replaces the answer for its ID. The
// tests tick the keep-alive by hand: the sixth tick without a packet examines the stream, so five
// ticks are the longest silence that has no effect.
class LiveStream : public StreamFixture<CRealStreamKeepAlive> {
protected:
    void SetUp() override
    {
        StreamFixture::SetUp();
        // Each reply carries the request's ID plus one: 136 is answered by 137, 138 by 139, and so
        // on. The session given here is the one the later requests must name.
        SetAnswer("136", Answer::Document("137", "<RealStreamCreateReply Result=\"0\" MediaSession=\"7\" />"));
        SetAnswer("138", Answer::Document("139", "<RealStreamStartReply Result=\"0\" />"));
        SetAnswer("140", Answer::Document("141", "<RealStreamStopReply Result=\"0\" />"));
        SetAnswer("142", Answer::Document("143", "<RealStreamDestroyReply Result=\"0\" />"));
        // The services are handed over before any connect, because starting registers the stream
        // with the keep-alive, and silence or a lost connection queues it at the scheduler.
        stream.SetServices(&keepAlive, &reconnect);
        stream.SetHandle(kHandle);
    }
    void TearDown() override
    {
        // The gate opens first: a test that failed early may have left a host callback waiting
        // inside it, and the disconnect should not run against a callback that cannot return.
        TheGate().Open();
        // The client is missing when the base set-up failed before making it. The full disconnect
        // comes before the base tear-down, while the stream's client and services still exist.
        if (client)
            stream.Disconnect(client.get(), 1);
        StreamFixture::TearDown();
    }

    // Connect with the device accepting the media connection.
    uint32_t Connect(uint32_t mode = 1)
    {
        para.dwMode = mode;
        // The device has to be waiting before the connect starts, because the connect blocks until
        // its flag has been answered. The answer defaults to 0, which accepts.
        media.ExpectHandshake();
        const uint32_t result = stream.Connect(client.get(), &para);
        // Joining ends the device thread's writes to the flag, so a test can read FlagSession
        // afterwards without a race. If no media connection comes, the join lasts until the 3 s
        // accept time-out.
        media.Join();
        return result;
    }
    void ConnectAndStart()
    {
        // A failed ASSERT leaves only this helper, not the calling test, so the test body would
        // carry on with an unconnected stream.
        ASSERT_EQ(Connect(), 0u);
        ASSERT_EQ(stream.Start(client.get()), 0u);
    }
    // Waits until the stream has counted this many payload bytes.
    bool WaitReceived(uint32_t bytes)
    {
        // The comparison is for equality: a stream that counted too much runs into the time-out
        // just like one that counted too little. Values the caller does not want are passed as
        // null.
        return WaitFor(
            [&] {
                uint32_t received = 0;
                stream.GetState(nullptr, nullptr, &received, nullptr);
                return received == bytes;
            },
            3000);
    }

    // The values are channel, mode, type and three reserved words. The reserved words do not
    // appear in the create request, but the stream hands them back in its state.
    tagRealStreamPara para{1, 1, 2, {44, 55, 66}};
    CRealStream stream;
};

TEST_F(LiveStream, RequestsOnTheWire)
{
    ASSERT_EQ(Connect(), 0u);
    EXPECT_EQ(media.FlagSession(), kSession) << "the media connection is bound to the created session";
    EXPECT_EQ(stream.GetStatus(), IRealStream::STATE_CONNECTED);
    tagRealStreamInfo info{};
    // The start value 9 is neither true nor false, so the check for 0 fails if GetState leaves the
    // variable untouched.
    uint8_t started = 9;
    uint32_t handle = 0;
    stream.GetState(&started, &handle, nullptr, &info);
    EXPECT_EQ(started, 0u);
    EXPECT_EQ(handle, kHandle);
    EXPECT_EQ(info.dwMediaSession, kSession);
    // The client lends its lowest free slot, and none was in use before this connect, hence index
    // 0.
    EXPECT_EQ(info.dwMediaClient, 0u);
    EXPECT_EQ(info.stPara.dwChannel, 1u);
    EXPECT_EQ(info.stPara.adwReserved[2], 66u);

    ASSERT_EQ(stream.Start(client.get()), 0u);
    EXPECT_TRUE(stream.IsStarted());
    ASSERT_EQ(stream.Stop(client.get()), 0u);
    ASSERT_EQ(stream.Start(client.get()), 0u);
    // The full disconnect destroys the session (no stop request) while the media
    // connection still stands, then closes it.
    ASSERT_EQ(stream.Disconnect(client.get(), 1), 0u);
    EXPECT_TRUE(media.port.WaitClosed(2000));
    EXPECT_EQ(stream.GetStatus(), IRealStream::STATE_DISCONNECTED);
    EXPECT_FALSE(stream.IsStarted());
    EXPECT_EQ(client->InUse(), 0u);

    std::vector<std::string> texts;
    for (const Request& r : device.Requests())
        texts.push_back(r.text);
    // Five requests in all: the second start is followed directly by the destroy, although the
    // stream was still started at that point.
    EXPECT_EQ(texts, (std::vector<std::string>{kCreate, kStart, kStop, kStart, kDestroy}));

    EXPECT_EQ(stream.Disconnect(client.get(), 1), 0u);
    EXPECT_EQ(device.Requests().size(), 5u) << "a second disconnect does nothing";
    EXPECT_EQ(stream.Connect(nullptr, &para), 3u);
    EXPECT_EQ(stream.Start(nullptr), 3u);
    EXPECT_EQ(stream.Stop(nullptr), 3u);
    EXPECT_EQ(stream.Disconnect(nullptr, 1), 3u);
}

TEST_F(LiveStream, RefusedCreates)
{
    // Each row is one answer to the create and the code Connect returns for it. A reply that
    // arrives but cannot be used gives 17, whether it reports a failure or lacks a result or a
    // valid session. An error header gives 30 and silence gives 9.
    struct Case {
        const char* name;
        Answer answer;
        uint32_t expected;
    } cases[] = {
        {"refused", Answer::Document("137", "<RealStreamCreateReply Result=\"5\" MediaSession=\"7\" />"), 17},
        {"no result", Answer::Document("137", "<RealStreamCreateReply MediaSession=\"7\" />"), 17},
        {"no session", Answer::Document("137", "<RealStreamCreateReply Result=\"0\" />"), 17},
        {"session -1", Answer::Document("137", "<RealStreamCreateReply Result=\"0\" MediaSession=\"-1\" />"), 17},
        {"error header", Answer::Error(), 30},
        {"no reply", Answer(), 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Requests and log are cleared for each row, so the exact comparison of IDs sees this
        // attempt alone.
        device.ClearRequests();
        LogCapture::Clear();
        SetAnswer("136", c.answer);
        EXPECT_EQ(stream.Connect(client.get(), &para), c.expected);
        EXPECT_EQ(device.Ids(), (std::vector<std::string>{"136"})) << "nothing follows a refused create";
        EXPECT_EQ(client->InUse(), 0u) << "the media client is given back";
        // A refused create leaves the status as it was, here idle because this stream has never
        // been connected. That also lets every row start from the same state.
        EXPECT_EQ(stream.GetStatus(), IRealStream::STATE_IDLE);
        EXPECT_FALSE(media.port.Pending(0)) << "no media connection was opened";
    }
    // The first row is repeated on a clean log, to check that the device's own result, 5, is
    // written down even though the caller only gets 17.
    SetAnswer("136", cases[0].answer);
    LogCapture::Clear();
    EXPECT_EQ(stream.Connect(client.get(), &para), 17u);
    EXPECT_EQ(LogCapture::Count({"[Velmarkit] client/src/src/realstream.cpp", "RequestConnect", " 5.\n"}), 1u);
}

TEST_F(LiveStream, FailuresAfterTheCreateDestroyTheSession)
{
    // Without an address, on a transport the media client refuses, and with the
    // handshake refused by the device.
    struct Case {
        const char* name;
        bool failAddress;
        uint32_t mode;
        // A signed 64-bit type keeps the negative marker apart from every 32-bit value the device
        // could answer.
        int64_t flagReply; // negative: no media connection expected
        uint32_t expected;
    } cases[] = {
        {"no address", true, 1, -1, 1},
        {"rtp", false, 2, -1, 1},
        {"handshake refused", false, 1, 1, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device.ClearRequests();
        client->failAddress = c.failAddress;
        para.dwMode = c.mode;
        // The device thread is started only for the row that gets as far as a media connection. In
        // the other rows it would sit out its whole accept time-out.
        if (c.flagReply >= 0)
            media.ExpectHandshake(static_cast<uint32_t>(c.flagReply));
        EXPECT_EQ(stream.Connect(client.get(), &para), c.expected);
        media.Join();
        // The create had succeeded, so the device holds a session that must be given back: 142
        // follows 136 although no media connection was ever usable.
        EXPECT_EQ(device.Ids(), (std::vector<std::string>{"136", "142"}));
        EXPECT_EQ(client->InUse(), 0u);
        EXPECT_NE(stream.GetStatus(), IRealStream::STATE_CONNECTED);
    }
    client->failAddress = false;
}

TEST_F(LiveStream, FramesAndRawDataReachTheHostInOrder)
{
    // Both callbacks are set after the start and before the first packet is sent, so no frame can
    // slip past them. Their user data differ, 11 and 22, which shows that each callback gets its
    // own value.
    ConnectAndStart();
    stream.SetFrameCallback(&OnFrame, 11);
    stream.SetRawCallback(&OnRaw, 22);

    // Builds a payload that opens with the four marker bytes 00 00 01 B7 and has a chosen byte at
    // offset 9. With 0 there, a 100-byte payload is delivered raw from offset 28, as 72 bytes;
    // with 1 it is not delivered raw at all. The length must be at least 10, as byte 9 is written
    // unchecked.
    auto headed = [](size_t length, uint8_t byte9) {
        Bytes b = mediatest::Pattern(length, static_cast<uint32_t>(length));
        b[0] = 0x00;
        b[1] = 0x00;
        b[2] = 0x01;
        b[3] = 0xB7;
        b[9] = byte9;
        return b;
    };
    // Each row is expected at the frame callback in full, even the empty one. The offset describes
    // the raw callback only: four of the eight rows arrive there, with 100, 72, 3 and 70000 bytes.
    struct Case {
        uint32_t frameType;
        Bytes payload;
        int64_t rawOffset; // negative: not delivered raw
    } cases[] = {
        {1, mediatest::Pattern(100, 1), 0},
        {8, mediatest::Pattern(50, 2), -1},       // not a raw frame type
        {2, headed(100, 0), 28},                   // header stripped
        {16, headed(100, 1), -1},                  // header flag set
        {192, headed(28, 0), -1},                  // nothing behind the header
        {4, Bytes{0x00, 0x00, 0x01}, 0},           // too short for a header: whole
        {17, Bytes{}, -1},                         // empty
        {144, mediatest::Pattern(70000, 3), 0},
    };
    uint32_t total = 0;
    for (uint32_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        // Serials run from 1 without a gap, and each payload adds its full length to the total,
        // including headers that the raw callback never sees.
        ASSERT_TRUE(Send(DepictFor(i + 1, cases[i].frameType, i), cases[i].payload));
        total += static_cast<uint32_t>(cases[i].payload.size());
    }
    const size_t count = sizeof cases / sizeof cases[0];
    ASSERT_TRUE(WaitFor([&] { return Frames().Size() == count; }, 3000));
    // A frame's raw callback follows its frame callback: the last one may still be on its way.
    size_t rawCount = 0;
    for (uint32_t i = 0; i < count; ++i)
        rawCount += cases[i].rawOffset >= 0 ? 1 : 0;
    ASSERT_TRUE(WaitFor([&] { return Raws().Size() == rawCount; }, 3000));
    // The stream's own counter and the client's data flow must both reach 70381, the sum of all
    // eight payloads.
    EXPECT_TRUE(WaitReceived(total));
    EXPECT_EQ(client->flow.load(), total);

    const std::vector<Seen> frames = Frames().All();
    const std::vector<Seen> raws = Raws().All();
    // Raw deliveries have their own index, which moves on only for rows that predict one. A
    // missing or extra delivery therefore shifts the later comparisons and shows up there or in
    // the final count.
    size_t raw = 0;
    for (uint32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        const mediatest::LiveDepict d = DepictFor(i + 1, cases[i].frameType, i);
        const Seen& f = frames[i];
        EXPECT_EQ(f.handle, kHandle);
        EXPECT_EQ(f.userData, 11u);
        EXPECT_EQ(f.info.dwChannel, d.channel);
        EXPECT_EQ(f.info.dwFrameType, d.frameType);
        EXPECT_EQ(0, std::memcmp(f.info.awTime, d.time, sizeof d.time));
        EXPECT_EQ(0, std::memcmp(f.info.adwFlags, d.flags, sizeof d.flags));
        EXPECT_EQ(f.info.dwReserved, 0u);
        EXPECT_EQ(f.info.dwLength, cases[i].payload.size());
        EXPECT_EQ(f.bytes, cases[i].payload);
        if (cases[i].rawOffset < 0)
            continue;
        ASSERT_LT(raw, raws.size());
        const Seen& r = raws[raw++];
        EXPECT_EQ(r.userData, 22u);
        EXPECT_EQ(r.info.dwChannel, d.channel);
        EXPECT_EQ(r.bytes, Bytes(cases[i].payload.begin() + cases[i].rawOffset, cases[i].payload.end()));
    }
    EXPECT_EQ(raw, raws.size()) << "no raw delivery beyond the predicted ones";
}

TEST_F(LiveStream, WithoutCallbacksNothingReachesTheHostButTheStreamIsKeptAlive)
{
    ConnectAndStart();
    Tick(5);
    ASSERT_TRUE(Send(DepictFor(1, 1, 0), mediatest::Pattern(300, 9)));
    // The wait comes before the next ticks because the packet is handled on another thread.
    // Ticking too early could reach six silent ticks, five before the packet and one after, and
    // queue the stream.
    ASSERT_TRUE(WaitReceived(300));
    EXPECT_EQ(client->flow.load(), 300u);
    Tick(5);
    EXPECT_TRUE(reconnect.Queued().empty()) << "the packet refreshed the stream";
    Tick(1);
    EXPECT_EQ(reconnect.Queued().size(), 1u) << "six silent ticks after the packet";
    EXPECT_EQ(Frames().Size() + Raws().Size(), 0u);
}

TEST_F(LiveStream, SerialGapsAreLoggedWhenTheReportIsOn)
{
    ASSERT_EQ(Connect(), 0u);
    stream.SetFrameCallback(&OnFrame, 1);
    // The rows run in order on one connection, each with a fresh start. After 6 the stream expects
    // 7, so 8 is a gap. After 0xFFFFFFFF it expects 1, not 0, so 1 passes and 0 is reported.
    struct Case {
        uint8_t report;
        std::vector<uint32_t> serials;
        const char* line; // null: no line
    } cases[] = {
        {1, {5, 6, 8}, "expect:7 real:8 packet lose.\n"},
        {0, {5, 6, 8}, nullptr},
        {1, {0xFFFFFFFFu, 1}, nullptr},
        {1, {0xFFFFFFFFu, 0}, "expect:1 real:0 packet lose.\n"},
        {1, {40, 41}, nullptr}, // the first packet after a start is the new reference
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serials.front());
        // Start is called again without a stop and must still succeed. It also drops the last
        // serial seen; otherwise 40 after the previous row's 0 would count as a gap.
        ASSERT_EQ(stream.Start(client.get()), 0u);
        stream.SetPacketLostInfo(c.report);
        Frames().Clear();
        LogCapture::Clear();
        for (uint32_t s : c.serials)
            ASSERT_TRUE(Send(DepictFor(s, 8, 0), Bytes{1}));
        ASSERT_TRUE(WaitFor([&] { return Frames().Size() == c.serials.size(); }, 3000)) << "every frame delivered";
        // The log is counted once the last frame has arrived, with no further waiting. This relies
        // on the serial being checked before the frame callback is called.
        EXPECT_EQ(LogCapture::Count({"packet lose."}), c.line == nullptr ? 0u : 1u);
        if (c.line != nullptr) {
            EXPECT_EQ(LogCapture::Count({"[Brannock] client/src/src/realstream.cpp", "CheckPacketSerial", c.line}),
                      1u);
        }
    }

    // A stream slot handed out again starts with the report off.
    ASSERT_EQ(stream.Disconnect(client.get(), 1), 0u);
    // The last row left the report on, so the same serials 5, 6, 8 staying unlogged shows that the
    // setting did not survive into the new use.
    stream.Reset();
    stream.SetHandle(kHandle);
    ASSERT_EQ(Connect(), 0u);
    ASSERT_EQ(stream.Start(client.get()), 0u);
    stream.SetFrameCallback(&OnFrame, 1);
    Frames().Clear();
    LogCapture::Clear();
    for (uint32_t s : {5u, 6u, 8u})
        ASSERT_TRUE(Send(DepictFor(s, 8, 0), Bytes{1}));
    ASSERT_TRUE(WaitFor([&] { return Frames().Size() == 3; }, 3000));
    EXPECT_EQ(LogCapture::Count({"packet lose."}), 0u);
}

TEST_F(LiveStream, SilenceQueuesTheStreamOnceAndAFullDisconnectCancelsIt)
{
    ConnectAndStart();
    Tick(5);
    EXPECT_TRUE(reconnect.Queued().empty());
    Tick(1);
    const auto queued = reconnect.Queued();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].m_eType, 2u);
    // The entry carries the handle rather than a pointer, and its first user word tells whether
    // the stream was started. The remaining four words stay zero.
    EXPECT_EQ(queued[0].m_dwIndex, kHandle);
    EXPECT_EQ(queued[0].m_adwUserData[0], 1u) << "it was started";
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(queued[0].m_adwUserData[i], 0u);
    EXPECT_EQ(stream.GetStatus(), IRealStream::STATE_RECONNECTING);
    EXPECT_EQ(stream.GetReconnectID(), queued[0].m_dwID);
    EXPECT_EQ(LogCapture::Count({"[Brannock] client/src/src/realstream.cpp", "NotifyReconnect",
                                 "Death Reconnect: 101 state:1 index:37 client:0.\n"}),
              1u);
    EXPECT_EQ(keepAlive.Refresh(&stream), 1u) << "the keep-alive has let it go";

    // Queued already: a lost connection queues nothing more.
    media.port.CloseConnection();
    // That nothing happens cannot be waited for, so the receive thread gets 100 ms to notice the
    // closed connection before the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(reconnect.Queued().size(), 1u);

    ASSERT_EQ(stream.Disconnect(client.get(), 1), 0u);
    // The scheduler's counter starts at 100, so the first entry it accepts is 101. The full
    // disconnect removes it and still sends the destroy, although the media connection is already
    // gone.
    EXPECT_EQ(reconnect.Removed(), (std::vector<uint32_t>{101}));
    EXPECT_EQ(stream.GetReconnectID(), 0u);
    EXPECT_EQ(device.Ids().back(), "142");
}

TEST_F(LiveStream, ARefusedQueueLetsTheKeepAliveForgetTheStream)
{
    reconnect.refuse.store(true);
    ConnectAndStart();
    LogCapture::Clear();
    // The sixth tick examines the stream, and the scheduler refuses it. The stream stays connected
    // but still answers 0, so the keep-alive drops it and does not ask again at every tick.
    Tick(6);
    EXPECT_EQ(stream.GetStatus(), IRealStream::STATE_CONNECTED) << "not queued";
    EXPECT_EQ(LogCapture::Count({"realstream.cpp", "CheckDeath", "Failed."}), 1u);
    EXPECT_EQ(keepAlive.Refresh(&stream), 1u) << "no stale pair stays behind";

    // A later start registers it once again.
    ASSERT_EQ(stream.Stop(client.get()), 0u);
    ASSERT_EQ(stream.Start(client.get()), 0u);
    // The first Remove finds a pair and the second finds none, so the new start registered the
    // stream exactly once.
    EXPECT_EQ(keepAlive.Remove(&stream), 0u);
    EXPECT_EQ(keepAlive.Remove(&stream), 1u);
}

TEST_F(LiveStream, ALostMediaConnectionQueuesItAndAPartialDisconnectKeepsTheEntry)
{
    ASSERT_EQ(Connect(), 0u);
    media.port.CloseConnection();
    // The stream is queued first and its line written after, on the receive thread.
    const char* queuedLine = "Disconnect Reconnect: 101 state:0 index:37 client:0.\n";
    ASSERT_TRUE(WaitFor([&] { return reconnect.Queued().size() == 1 && LogCapture::Count({queuedLine}) == 1; },
                        3000));
    EXPECT_EQ(reconnect.Queued()[0].m_adwUserData[0], 0u) << "not started";
    EXPECT_EQ(stream.GetStatus(), IRealStream::STATE_RECONNECTING);
    EXPECT_EQ(LogCapture::Count({queuedLine}), 1u);

    // What a recovery does: a partial disconnect sends nothing and keeps the entry,
    // then a new connect.
    device.ClearRequests();
    ASSERT_EQ(stream.Disconnect(client.get(), 0), 0u);
    EXPECT_TRUE(device.Ids().empty());
    EXPECT_EQ(stream.GetStatus(), IRealStream::STATE_DISCONNECTED);
    EXPECT_EQ(stream.GetReconnectID(), 101u);
    EXPECT_EQ(client->InUse(), 0u);
    EXPECT_TRUE(reconnect.Removed().empty());

    // The new connect creates a session without destroying the old one first. Its success clears
    // the reconnect ID, which the partial disconnect had kept.
    ASSERT_EQ(Connect(), 0u);
    EXPECT_EQ(device.Ids(), (std::vector<std::string>{"136"}));
    EXPECT_EQ(stream.GetStatus(), IRealStream::STATE_CONNECTED);
    EXPECT_EQ(stream.GetReconnectID(), 0u);
}

TEST_F(LiveStream, TheHostsDisconnectEndsARecoveryThatFailed)
{
    ConnectAndStart();
    stream.SetFrameCallback(&OnFrame, 1);
    media.port.CloseConnection();
    ASSERT_TRUE(WaitFor([&] { return reconnect.Queued().size() == 1; }, 3000));
    // A recovery whose new create is refused leaves the stream disconnected with its
    // entry still queued.
    ASSERT_EQ(stream.Disconnect(client.get(), 0), 0u);
    SetAnswer("136", Answer::Document("137", "<RealStreamCreateReply Result=\"5\" MediaSession=\"8\" />"));
    ASSERT_EQ(stream.Connect(client.get(), &para), 17u);
    // The refused create again leaves the status alone, so it stays disconnected here where a
    // fresh stream would stay idle. The entry ID survives because only a successful connect or a
    // full disconnect clears it.
    ASSERT_EQ(stream.GetStatus(), IRealStream::STATE_DISCONNECTED);
    ASSERT_EQ(stream.GetReconnectID(), 101u);

    // The host's disconnect cancels that entry; there is no session left to destroy.
    device.ClearRequests();
    // The stream is already disconnected, yet this call must not return early as a repeated
    // disconnect would: the queued entry still has to be removed.
    EXPECT_EQ(stream.Disconnect(client.get(), 1), 0u);
    EXPECT_EQ(reconnect.Removed(), (std::vector<uint32_t>{101}));
    EXPECT_EQ(stream.GetReconnectID(), 0u);
    EXPECT_FALSE(stream.IsStarted());
    EXPECT_TRUE(device.Ids().empty());
    EXPECT_EQ(client->InUse(), 0u);
}

TEST_F(LiveStream, AHostCallbackThatDoesNotReturnKeepsTheStreamAlive)
{
    ConnectAndStart();
    stream.SetFrameCallback(&OnFrameHeld, 55);
    ASSERT_TRUE(Send(DepictFor(1, 1, 0), Bytes{1, 2, 3}));
    // The ticks may begin only once the callback is inside the gate; before that the stream would
    // look silent and be queued.
    ASSERT_TRUE(TheGate().WaitInside(true));
    LogCapture::Clear();
    // While the callback is held, each examination gets a non-zero answer. The stream stays
    // registered and is asked again at every tick past the limit, giving one log line each time.
    Tick(8);
    EXPECT_TRUE(reconnect.Queued().empty());
    EXPECT_EQ(LogCapture::Count({"[Brannock] The stream:37 channel:1 userdata:55 death, but application dispose "
                                 "stream no return.\n"}),
              3u)
        << "at ticks 6, 7 and 8";
    TheGate().Open();
    ASSERT_TRUE(TheGate().WaitInside(false));
    // The gate reports the callback gone slightly before the stream itself may have noticed, so
    // the check ticks repeatedly. Extra ticks do no harm: once queued, the stream is forgotten and
    // the count stays at one.
    EXPECT_TRUE(WaitFor(
        [&] {
            Tick(1);
            return reconnect.Queued().size() == 1;
        },
        2000))
        << "queued at the first tick after the callback returned";
}

TEST_F(LiveStream, RefusedStartAndStop)
{
    ASSERT_EQ(Connect(), 0u);
    SetAnswer("138", Answer::Document("139", "<RealStreamStartReply Result=\"4\" />"));
    EXPECT_EQ(stream.Start(client.get()), 1u);
    EXPECT_FALSE(stream.IsStarted());
    EXPECT_EQ(keepAlive.Remove(&stream), 1u) << "not registered";

    SetAnswer("138", Answer::Document("139", "<RealStreamStartReply Result=\"0\" />"));
    // The stop is answered with an error header, the same answer that makes a create return 30;
    // here the caller gets 1.
    SetAnswer("140", Answer::Error());
    ASSERT_EQ(stream.Start(client.get()), 0u);
    EXPECT_EQ(stream.Stop(client.get()), 1u) << "the call's own code is not passed on";
    // A failed stop still leaves the stream stopped on this side, so callers cannot take the error
    // to mean that it is still running.
    EXPECT_FALSE(stream.IsStarted());
    EXPECT_EQ(keepAlive.Remove(&stream), 1u) << "it left the keep-alive before the request";
}

} // namespace
