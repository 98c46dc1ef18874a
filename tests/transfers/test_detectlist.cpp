// A recorder's detected-device list: the refresh command 11, then every 2 s a download
// of the list file (type 6) whose whole 436-byte records reach the callback, then a call
// without a record; refresh, refusal, the result codes, a stop that ends a download the
// recorder never finishes, a stop from inside the callback, a logout, and a link planted
// at the path.
#include <sys/stat.h>

#include <atomic>

#include "transfers/transfers_support.h"

using namespace transfers_test;

namespace {

// Size in bytes of one list record. The device files below are sized in multiples of it, and
// OnRecord copies exactly this many bytes, so it must match the array inside
// tagDetectDeviceRecord.
constexpr uint32_t kRecord = 436;

// One callback invocation, copied so that a test can compare it after the callback has returned. A
// call without a record leaves bytes empty and sets null.
struct ListCall {
    uint32_t login = 0;
    bool null = false;
    std::vector<uint8_t> bytes;
    std::chrono::steady_clock::time_point at;
};

// Guards g_Calls and g_Action, which the callback uses while the test thread waits and reads.
std::mutex g_Lock;
std::vector<ListCall> g_Calls;
// Runs at the end of each callback if set. It may capture locals of a test by reference, so it has
// to be cleared before those go away.
std::function<void()> g_Action;

// Stores the call first and runs the action second, so a stop made by the action still finds its
// own call counted.
void OnRecord(uint32_t login, const tagDetectDeviceRecord* record, void* user)
{
    std::function<void()> action;
    {
        std::lock_guard<std::mutex> guard(g_Lock);
        ListCall call;
        call.login = login;
        call.null = record == nullptr;
        if (record != nullptr)
            call.bytes.assign(record->bytes, record->bytes + kRecord);
        call.at = std::chrono::steady_clock::now();
        g_Calls.push_back(call);
        // Copied under the lock but run after the block has released it: an action that takes
        // g_Lock, for instance through Calls(), would otherwise deadlock, and readers would wait
        // for as long as a stop takes.
        action = g_Action;
        (void)user;
    }
    if (action)
        action();
}

// Hands out a copy, so a later callback that grows the vector cannot invalidate what a test is
// looking at.
std::vector<ListCall> Calls()
{
    std::lock_guard<std::mutex> guard(g_Lock);
    return g_Calls;
}

// Counts finished passes, since a pass closes with one call without a record.
size_t Nulls()
{
    size_t n = 0;
    for (const ListCall& call : Calls())
        n += call.null ? 1 : 0;
    return n;
}

class DetectList : public TransferFixture {
protected:
    void SetUp() override
    {
        TransferFixture::SetUp();
        // The globals outlive a test, so calls left by the previous one would satisfy the waits of
        // the next.
        std::lock_guard<std::mutex> guard(g_Lock);
        g_Calls.clear();
        g_Action = nullptr;
    }
    void TearDown() override
    {
        {
            // The inner block drops the lock before the base teardown, so a callback that is still
            // under way can take it and finish. The action goes first because the locals it
            // captured are already gone.
            std::lock_guard<std::mutex> guard(g_Lock);
            g_Action = nullptr;
        }
        TransferFixture::TearDown();
    }
    // The callback can only be set once a task exists; without one the setter answers 1. EXPECT is
    // used because ASSERT needs a function returning void.
    uint32_t Start(const std::string& path)
    {
        const uint32_t result =
            Kestrion_DetectDeviceListStart(m_dwLogin, path.c_str(), static_cast<uint32_t>(path.size()));
        if (result == 0)
            EXPECT_EQ(Kestrion_SetDetectDeviceListFromNVRCB(m_dwLogin, &OnRecord, this), 0u);
        return result;
    }
    size_t Refreshes()
    {
        size_t n = 0;
        // Packet 104 carries other operation codes too, so the code is compared as well as the id.
        for (const kst_emu::PacketRecord& p : m_Emulator.Received())
            n += p.id == 104 && p.Attr("OperationCode") == "11" ? 1 : 0;
        return n;
    }
};

TEST_F(DetectList, ThreeRecordsAndANullEveryTwoSeconds)
{
    // The file has 3 * 436 + 100 = 1408 bytes. Packets of 500 do not line up with records: record
    // 1 covers bytes 436 to 871 and so is split between the first two packets.
    ASSERT_TRUE(m_Emulator.Ok("transfer file size=" + std::to_string(3 * kRecord + 100) + " seed=5 packet=500"));
    const std::string path = Path("list.bin");
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_EQ(Start(path), 0u);
    EXPECT_EQ(Refreshes(), 1u);
    ASSERT_TRUE(WaitFor([] { return Nulls() >= 2; }, 8000));
    const std::vector<ListCall> calls = Calls();
    // Two passes of three records and one null make eight calls: nulls at index 3 and 7, records
    // at 0 to 2 and 4 to 6.
    ASSERT_GE(calls.size(), 8u);
    for (size_t pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < 3; ++i) {
            const ListCall& call = calls[pass * 4 + i];
            ASSERT_FALSE(call.null);
            EXPECT_EQ(call.login, m_dwLogin);
            std::vector<uint8_t> want(kRecord);
            // Each pass downloads the same file, so the offset depends on i alone: 0, 436 and 872.
            kst_emu::FillSeeded(5, i * kRecord, want.data(), want.size());
            EXPECT_EQ(call.bytes, want) << "record " << i << " of pass " << pass;
        }
        EXPECT_TRUE(calls[pass * 4 + 3].null) << "the trailing 100 bytes are no record";
    }
    // Timed from before the start to the null that closes pass one: the first download also waits
    // out the period. The lower bound allows a little timer slack, the upper one leaves time for
    // the transfer.
    const double first = std::chrono::duration<double>(calls[3].at - begin).count();
    const double gap = std::chrono::duration<double>(calls[7].at - calls[3].at).count();
    EXPECT_GE(first, 1.9);
    EXPECT_LE(first, 4.0);
    EXPECT_GE(gap, 1.9);
    EXPECT_LE(gap, 4.0);
    kst_emu::PacketRecord create;
    ASSERT_TRUE(m_Emulator.WaitForPacket(56, 100, &create));
    EXPECT_EQ(create.Attr("FileType"), "6");
    // The host's path stays local; the create names /tmp and not list.bin.
    EXPECT_EQ(create.Attr("FileName"), "/tmp");
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ASSERT_EQ(Kestrion_DetectDeviceListRefresh(m_dwLogin), 0u);
    // The count goes from 1 to 2 although two passes have run, so a periodic pass sends no refresh
    // of its own.
    EXPECT_EQ(Refreshes(), 2u);
    EXPECT_EQ(Kestrion_DetectDeviceListStart(m_dwLogin, path.c_str(), 10), 13u) << "one task per login";
    ASSERT_EQ(Kestrion_DetectDeviceListStop(m_dwLogin), 0u);
    // Both counts are taken after the stop has returned. The sleep of 2.5 s is longer than the 2 s
    // period, so a task still running would have added a create.
    const size_t after = Calls().size();
    const size_t creates = m_Emulator.LogLines("XFERCREATE").size();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(Calls().size(), after);
    EXPECT_EQ(m_Emulator.LogLines("XFERCREATE").size(), creates);
    EXPECT_EQ(Kestrion_DetectDeviceListStop(m_dwLogin), 1u) << "no task";
}

TEST_F(DetectList, ResultCodes)
{
    const std::string path = Path("codes.bin");
    const uint32_t length = static_cast<uint32_t>(path.size());
    const std::string longPath(256, 'p');
    // A slot number in range that has no login: 1 if the fixture sits on 0, otherwise 0.
    const uint32_t other = m_dwLogin == 0 ? 1 : 0;
    EXPECT_EQ(Kestrion_DetectDeviceListStart(0xFFFFFFFFu, path.c_str(), length), 4u);
    EXPECT_EQ(Kestrion_DetectDeviceListStart(m_dwLogin, nullptr, length), 4u);
    EXPECT_EQ(Kestrion_DetectDeviceListStart(m_dwLogin, path.c_str(), 0), 4u);
    EXPECT_EQ(Kestrion_DetectDeviceListStart(m_dwLogin, longPath.c_str(), 256), 4u);
    EXPECT_EQ(Kestrion_DetectDeviceListStart(512, path.c_str(), length), 18u);
    EXPECT_EQ(Kestrion_DetectDeviceListStart(other, path.c_str(), length), 18u);
    // Callback and login are both bad here and the answer is 3, so the callback is tested first.
    // With a valid callback the same login gives 18, where the other three exports give 4.
    EXPECT_EQ(Kestrion_SetDetectDeviceListFromNVRCB(0xFFFFFFFFu, nullptr, nullptr), 3u);
    EXPECT_EQ(Kestrion_SetDetectDeviceListFromNVRCB(0xFFFFFFFFu, &OnRecord, nullptr), 18u);
    EXPECT_EQ(Kestrion_DetectDeviceListRefresh(0xFFFFFFFFu), 4u);
    EXPECT_EQ(Kestrion_DetectDeviceListStop(0xFFFFFFFFu), 4u);
    EXPECT_EQ(Kestrion_DetectDeviceListRefresh(other), 18u);
    EXPECT_EQ(Kestrion_DetectDeviceListStop(512), 18u);
    // A login without a task.
    EXPECT_EQ(Kestrion_SetDetectDeviceListFromNVRCB(m_dwLogin, &OnRecord, nullptr), 1u);
    EXPECT_EQ(Kestrion_DetectDeviceListRefresh(m_dwLogin), 1u);
    EXPECT_EQ(Kestrion_DetectDeviceListStop(m_dwLogin), 1u);

    // A refused refresh: 1 and no task.
    ASSERT_TRUE(m_Emulator.Ok("command 104 CmdReply=5"));
    EXPECT_EQ(Kestrion_DetectDeviceListStart(m_dwLogin, path.c_str(), length), 1u);
    // Had the refused start left a task behind, this stop would return 0.
    EXPECT_EQ(Kestrion_DetectDeviceListStop(m_dwLogin), 1u);
    ASSERT_TRUE(m_Emulator.Ok("command 104 off"));
    // A path longer than its length is cut at the length.
    ASSERT_EQ(Kestrion_DetectDeviceListStart(m_dwLogin, (path + "-more").c_str(), length), 0u);
    // The refusal now meets a running task. The manual refresh fails with 1, yet the file still
    // appears and the stop returns 0, so the task outlives a failed refresh.
    ASSERT_TRUE(m_Emulator.Ok("command 104 CmdReply=5"));
    EXPECT_EQ(Kestrion_DetectDeviceListRefresh(m_dwLogin), 1u);
    ASSERT_TRUE(WaitFor([&] { return ::access(path.c_str(), F_OK) == 0; }, 5000));
    EXPECT_EQ(Kestrion_DetectDeviceListStop(m_dwLogin), 0u);
    EXPECT_NE(::access((path + "-more").c_str(), F_OK), 0);

    // From here the arguments are as valid as before, and each export answers 2 because the
    // library is stopped.
    Kestrion_Stop();
    EXPECT_EQ(Kestrion_DetectDeviceListStart(m_dwLogin, path.c_str(), length), 2u);
    EXPECT_EQ(Kestrion_SetDetectDeviceListFromNVRCB(m_dwLogin, &OnRecord, nullptr), 2u);
    EXPECT_EQ(Kestrion_DetectDeviceListRefresh(m_dwLogin), 2u);
    EXPECT_EQ(Kestrion_DetectDeviceListStop(m_dwLogin), 2u);
}

TEST_F(DetectList, StopEndsADownloadThatNeverEnds)
{
    // 872 bytes are two whole records, so only the missing end keeps them from the callback.
    ASSERT_TRUE(m_Emulator.Ok("transfer file end=never size=872"));
    ASSERT_EQ(Start(Path("never.bin")), 0u);
    // The stop has to meet a running download and not the pause before it; the extra 300 ms give
    // the data time to arrive.
    ASSERT_NE(m_Emulator.WaitForLine("XFERSTART", 5000), "");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_EQ(Kestrion_DetectDeviceListStop(m_dwLogin), 0u);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(), 1.0);
    EXPECT_NE(m_Emulator.WaitForLine("XFERRELEASE kind=download", 2000), "");
    // Records are handed over only after a completed download, so an aborted one delivers none,
    // not even those already received.
    EXPECT_TRUE(Calls().empty());
}

TEST_F(DetectList, EmptyListAndAPlantedLink)
{
    // An empty list: only the call without a record.
    ASSERT_TRUE(m_Emulator.Ok("transfer file size=0"));
    ASSERT_EQ(Start(Path("empty.bin")), 0u);
    ASSERT_TRUE(WaitFor([] { return Nulls() >= 1; }, 5000));
    // Checked right after the first null, because the next pass adds another one about 2 s later.
    EXPECT_EQ(Calls().size(), 1u);
    ASSERT_EQ(Kestrion_DetectDeviceListStop(m_dwLogin), 0u);

    // A link planted at the path is neither written nor read through.
    {
        std::lock_guard<std::mutex> guard(g_Lock);
        g_Calls.clear();
    }
    const std::string target = Path("target.bin");
    // The target holds three whole records, so reading through the link would produce calls, and
    // writing through it would change the hash.
    WriteSeeded(target, 3 * kRecord, 9);
    const std::string sha = FileSha(target);
    const std::string link = Path("link.bin");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    ASSERT_TRUE(m_Emulator.Ok("transfer file size=" + std::to_string(2 * kRecord)));
    ASSERT_EQ(Start(link), 0u);
    const size_t creates = m_Emulator.LogLines("XFERCREATE").size();
    // Two further creates show that a pass which cannot open its file does not end the task: the
    // next period tries again.
    ASSERT_TRUE(WaitFor([&] { return m_Emulator.LogLines("XFERCREATE").size() >= creates + 2; }, 8000));
    ASSERT_EQ(Kestrion_DetectDeviceListStop(m_dwLogin), 0u);
    EXPECT_TRUE(Calls().empty()) << "a pass whose file cannot be opened calls nothing";
    EXPECT_EQ(FileSha(target), sha);
}

TEST_F(DetectList, StopInsideTheCallbackAndLogout)
{
    ASSERT_TRUE(m_Emulator.Ok("transfer file size=" + std::to_string(2 * kRecord)));
    // 0xFFFFFFFF means not called yet, 0xFFFFFFFE means the stop is in progress, and anything
    // lower is its result. The exchange lets only the first callback stop the task, and the wait
    // below skips both markers.
    std::atomic<uint32_t> inside{0xFFFFFFFFu};
    {
        std::lock_guard<std::mutex> guard(g_Lock);
        g_Action = [&] {
            uint32_t expected = 0xFFFFFFFFu;
            if (inside.compare_exchange_strong(expected, 0xFFFFFFFEu))
                inside.store(Kestrion_DetectDeviceListStop(m_dwLogin));
        };
    }
    ASSERT_EQ(Start(Path("self.bin")), 0u);
    ASSERT_TRUE(WaitFor([&] { return inside.load() < 0xFFFFFFFEu; }, 5000));
    EXPECT_EQ(inside.load(), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The stop came in the first record's call, so the second record and the closing null are both
    // dropped.
    EXPECT_EQ(Calls().size(), 1u) << "nothing after the stop";
    EXPECT_EQ(Kestrion_DetectDeviceListStop(m_dwLogin), 1u);
    {
        std::lock_guard<std::mutex> guard(g_Lock);
        g_Action = nullptr;
    }

    // A logout ends the task: no download follows.
    ASSERT_EQ(Start(Path("logout.bin")), 0u);
    // The logout follows the start at once, within the first 2 s, so the task should not have
    // created a download yet.
    ASSERT_EQ(Kestrion_UserLogout(m_dwLogin), 0u);
    const size_t creates = m_Emulator.LogLines("XFERCREATE").size();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(m_Emulator.LogLines("XFERCREATE").size(), creates);
    // The login is gone, so the fixture keeps a number that stands for none.
    m_dwLogin = 0xFFFFFFFFu;
}

} // namespace

// A device that throws the user out and drops the connection ends the login for good:
// the client ends idle, so neither the logout nor the library stop would stop its list
// task afterwards. Its thread must be gone once the library is stopped.
TEST_F(DetectList, AForcedDeletionEndsTheTask)
{
    // Linux keeps one directory per thread in /proc/self/task. The test on the first character
    // skips "." and "..".
    auto threads = [] {
        size_t n = 0;
        if (DIR* d = ::opendir("/proc/self/task")) {
            while (dirent* e = ::readdir(d))
                n += e->d_name[0] != '.' ? 1 : 0;
            ::closedir(d);
        }
        return n;
    };
    // The baseline is taken with the library stopped, so it holds only the threads that the
    // process keeps anyway. The stop also ended the fixture's login, hence the new one below.
    ASSERT_EQ(Kestrion_Stop(), 0u);
    const size_t stopped = threads();
    ASSERT_EQ(Kestrion_Start(), 0u);
    ASSERT_EQ(Login(&m_dwLogin), 0u);
    ASSERT_TRUE(m_Emulator.Ok("transfer file size=" + std::to_string(2 * kRecord) + " seed=5 packet=500"));
    ASSERT_EQ(Start(Path("list.bin")), 0u);
    // A finished pass proves that the task was running before the device deletes the user.
    ASSERT_TRUE(WaitFor([] { return Nulls() >= 1; }, 8000));
    ZEP_ApplicationLayer::CClient* client = client_test::ClientOf(m_dwLogin);
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(m_Emulator.Ok("forcedelete close=100"));
    // The logout and the stop must come after the client has gone idle, or they would meet a live
    // login and end the task in the ordinary way.
    ASSERT_TRUE(WaitFor([&] { return client->GetStatus() == ZEP_ApplicationLayer::CClient::eStatusIdle; }, 8000));
    EXPECT_EQ(Kestrion_UserLogout(m_dwLogin), 0u);
    ASSERT_EQ(Kestrion_Stop(), 0u);
    // A finished thread can stay listed for a moment, so the count is polled until it equals the
    // baseline.
    EXPECT_TRUE(WaitFor([&] { return threads() == stopped; }, 5000)) << threads() << " threads, " << stopped;
}
