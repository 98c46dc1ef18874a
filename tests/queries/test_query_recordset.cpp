// The record-set search: one exchange and one download give every recording of the
// day into the host's nodes; the file lives in the library's private directory; the
// device's file fields are read within their widths; a download that fails or goes
// silent ends the call with 19, and a failure past the opening closes the search.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "queries/queries_support.h"
#include "recordsetfile.h"

namespace queries_test {
namespace {

// Checks the export that opens a search and fills the host's nodes in the same call, together with
// the local file it goes through. A test calls Store to set the day's recordings, may bend the
// device's file or transfer with an emulator command, then calls RecordSet and looks at the
// result, the count, the handle and what is still open on the device. SetUp points TMPDIR at a
// fresh directory before the base fixture comes up, because the library puts its record-set
// directory below it. LocalName works out a file's path from the handle.
class QueryRecordSet : public QueryFixture {
protected:
    std::vector<std::string> EmulatorArgs() override { return {"--media"}; }
    void SetUp() override
    {
        const char* base = std::getenv("TMPDIR");
        // An unset and an empty TMPDIR are both kept as an empty string, and TearDown unsets the
        // variable in both cases.
        m_OldTmp = base != nullptr ? base : "";
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kst-rs-XXXXXX";
        // mkdtemp writes the chosen name over the X characters, so it needs a writable, terminated
        // buffer and not the string's c_str().
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        ASSERT_NE(::mkdtemp(buffer.data()), nullptr);
        m_Tmp = buffer.data();
        ::setenv("TMPDIR", m_Tmp.c_str(), 1);
        // Runs after TMPDIR has been changed, so that the library sees the new directory.
        QueryFixture::SetUp();
    }
    void TearDown() override
    {
        // The base goes first: rmdir removes only an empty directory, so the library's own
        // directory has to be gone by then. The victim file exists in one test only, and a failed
        // unlink is ignored.
        QueryFixture::TearDown();
        if (m_OldTmp.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", m_OldTmp.c_str(), 1);
        ::unlink((m_Tmp + "/victim").c_str());
        ::rmdir(m_Tmp.c_str());
    }
    // Sets how many recordings the device holds for the day. The ASSERT in here leaves only this
    // helper, so a caller runs on after a failure.
    void Store(uint32_t count)
    {
        ASSERT_TRUE(m_Emulator.Ok(std::string("query store kind=history channel=1 day=") + kDay +
                                  " count=" + Word(count)));
    }
    // count goes both ways: it enters as the number of nodes and comes back as what the library
    // stored. Type 31 is the default because it is the highest one accepted.
    uint32_t RecordSet(uint32_t* handle, std::vector<KestrionHistoryQueryRecord>* nodes, uint32_t* count,
                       uint32_t recordType = 31)
    {
        KestrionHistoryQueryCondition c = {kChannel, 0, recordType, {}, {}};
        std::strcpy(c.startTime, kStart);
        std::strcpy(c.stopTime, kStop);
        *count = static_cast<uint32_t>(nodes->size());
        return Kestrion_HistoryStreamMultiTypeQueryConnectEx(handle, m_dwLogin, &c, nodes->data(), count);
    }
    // Follows the library's naming, the handle as eight upper-case hex digits: handle 1 gives
    // /00000001_Q.dat.
    static std::string LocalName(uint32_t handle)
    {
        char name[32];
        std::snprintf(name, sizeof name, "/%08X_Q.dat", handle);
        return ZEP_NWHistoryQuery::RecordSetDirectory() + name;
    }

    std::string m_Tmp, m_OldTmp;
};

TEST_F(QueryRecordSet, TenThousandRecordsInOneCallInAPrivateFile)
{
    Store(10000);
    std::vector<KestrionHistoryQueryRecord> nodes(10000);
    uint32_t handle = 0xFFFFFFFF, count = 0;
    ASSERT_EQ(RecordSet(&handle, &nodes, &count), 0u);
    // An ASSERT, because the loop below indexes both lists up to count.
    ASSERT_EQ(count, 10000u);
    const std::vector<std::string> device = DeviceRecords(Kinds()[0]);
    ASSERT_EQ(device.size(), 10000u);
    for (uint32_t i = 0; i < count; ++i)
        ASSERT_EQ(HistoryText(nodes[i]), device[i]) << i;
    EXPECT_EQ(Received(257), 1u);
    EXPECT_EQ(Received(56), 1u);
    // No Next request of either kind went out, so the records came from the file and not one by
    // one.
    EXPECT_EQ(Received(35) + Received(188), 0u);
    kst_emu::PacketRecord create;
    ASSERT_TRUE(m_Emulator.WaitForPacket(56, 1000, &create));
    EXPECT_EQ(create.Attr("FileType"), "5");
    // The download must ask for the very name that the device logged for its 257 exchange.
    EXPECT_EQ(create.Attr("FileName"), kst_emu::LogField(QueryLines(257).at(0), "file"));

    const std::string dir = ZEP_NWHistoryQuery::RecordSetDirectory();
    // The slash is part of the prefix, so a neighbouring directory whose name merely starts the
    // same does not pass.
    EXPECT_EQ(dir.compare(0, m_Tmp.size() + 1, m_Tmp + "/"), 0) << dir;
    struct stat st;
    // lstat describes a link itself, where stat would report on its target.
    ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::lstat(LocalName(handle).c_str(), &st), 0) << LocalName(handle);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // An eight-byte header and 78 bytes a record: 780008 bytes for 10000 records.
    EXPECT_EQ(st.st_size, 8 + 78 * 10000);
    // The search stays open until the host closes it; the file stays until the stop.
    EXPECT_EQ(OpenOnDevice(), 1u);
    EXPECT_EQ(Kestrion_HistoryStreamQueryDisconnect(handle), 0u);
    EXPECT_EQ(OpenOnDevice(), 0u);
    EXPECT_EQ(::lstat(LocalName(handle).c_str(), &st), 0);
    Kestrion_Stop();
    // Stopping the library removes the directory together with the files in it.
    EXPECT_NE(::lstat(dir.c_str(), &st), 0);
}

TEST_F(QueryRecordSet, TooFewNodesGiveFourTheLogLineAndAClosedSearch)
{
    Store(10000);
    std::vector<KestrionHistoryQueryRecord> nodes(9999);
    uint32_t handle = 0, count = 0;
    EXPECT_EQ(RecordSet(&handle, &nodes, &count), 4u);
    // The count reports the nodes that were filled, although the call as a whole failed.
    EXPECT_EQ(count, 9999u);
    // The variable started as 0, so the library wrote this value: a failure past the opening does
    // not leave the handle alone.
    EXPECT_EQ(handle, 0xFFFFFFFFu);
    EXPECT_EQ(commands_test::LibraryLog::Get().Count("You should allocate 10000 node for record set at least"), 1u);
    // The library closes the search by itself, since the host was given no handle to do it with.
    EXPECT_EQ(Received(33), 1u);
    EXPECT_EQ(OpenOnDevice(), 0u);
    // The nodes filled hold the records.
    EXPECT_EQ(HistoryText(nodes[9998]), DeviceRecords(Kinds()[0], 9998, 1).at(0));
}

// The device's file as the knobs bend it, against what the call gives.
TEST_F(QueryRecordSet, FileFieldsAndCountsAsTheDeviceWritesThem)
{
    const struct {
        const char* knobs;
        // records is what the device stores, nodes is the room the host offers.
        uint32_t records, nodes;
        // A header that promises more than is delivered gives 4, whether the nodes or the file run
        // out. 398 bytes are the header and 5 * 78, so five of six nodes are filled; 7 bytes do
        // not even hold the header and give 1. A header of zero or below is an empty set, and "
        // +2" reads as 2, so the third record is left out without an error.
        uint32_t result, filled;
        bool open; // the search stays open
    } cases[] = {
        {"", 0, 4, 0, 0, true},
        {"header=0", 3, 4, 0, 0, true},
        {"header=-5", 3, 4, 0, 0, true},
        {"header=12", 12, 10, 4, 10, false},
        {"header=12", 10, 20, 4, 10, false},
        {"size=398", 6, 10, 4, 5, false}, // five records and 10 bytes of a sixth
        {"size=7", 3, 10, 1, 0, false},
        {"wide=on", 3, 3, 0, 3, true},
        {"header=\" +2\"", 3, 3, 0, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.knobs) + " records " + Word(c.records) + " nodes " + Word(c.nodes));
        Store(c.records);
        // The cases count on each command replacing the earlier knobs: size=7 must be gone by the
        // time wide=on runs.
        ASSERT_TRUE(m_Emulator.Ok(std::string("query recordset ") + c.knobs));
        std::vector<KestrionHistoryQueryRecord> nodes(c.nodes);
        uint32_t handle = 0, count = 0;
        EXPECT_EQ(RecordSet(&handle, &nodes, &count), c.result);
        // With result 1 the count keeps the number of nodes passed in; otherwise it becomes the
        // number filled.
        EXPECT_EQ(count, c.result == 1 ? c.nodes : c.filled);
        const std::vector<std::string> device = DeviceRecords(Kinds()[0]);
        for (uint32_t i = 0; i < c.filled; ++i)
            EXPECT_EQ(HistoryText(nodes[i]), device.at(i)) << i;
        EXPECT_EQ(OpenOnDevice(), c.open ? 1u : 0u);
        if (c.open)
            EXPECT_EQ(Kestrion_HistoryStreamQueryDisconnect(handle), 0u);
        else
            EXPECT_EQ(handle, 0xFFFFFFFFu);
    }
    // Eleven nines saturate; a type field "3" and seven NULs reads 3.
    Store(1);
    ASSERT_TRUE(m_Emulator.Ok("query recordset datasize=99999999999"));
    std::vector<KestrionHistoryQueryRecord> nodes(1);
    uint32_t handle = 0, count = 0;
    ASSERT_EQ(RecordSet(&handle, &nodes, &count), 0u);
    // 2147483647 is the largest signed 32-bit value; the number does not wrap.
    EXPECT_EQ(nodes[0].dataSize, 2147483647u);
    EXPECT_EQ(nodes[0].recordType, 1u);
    EXPECT_EQ(Kestrion_HistoryStreamQueryDisconnect(handle), 0u);
}

// A download that fails ends the call at once; one that goes silent after attribute 3.
TEST_F(QueryRecordSet, AFailedOrSilentDownloadGivesNineteenAndClosesTheSearch)
{
    Store(20);
    const struct {
        const char* transfer;
        uint32_t result;
        // The silent case has to last for the 1500 ms timeout set below; the others must end well
        // before it, which shows they do not wait for it.
        int64_t atLeastMs, belowMs;
    } cases[] = {
        {"transfer answer end=fail", 19, 0, 1000},
        {"transfer answer end=never", 19, 1500, 6000},
        {"transfer answer reply=7", 20, 0, 1000},
    };
    // Shortened so that the silent case does not hold up the test for long; set to 30000 again
    // after the loop.
    Kestrion_SetAttribute(KESTRION_ATTRIBUTE_MEDIA_TIMEOUT, 1500);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.transfer);
        ASSERT_TRUE(m_Emulator.Ok(c.transfer));
        std::vector<KestrionHistoryQueryRecord> nodes(20);
        uint32_t handle = 0, count = 0;
        // A steady clock, so a change of the system time cannot distort the measured span.
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_EQ(RecordSet(&handle, &nodes, &count), c.result);
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count();
        EXPECT_GE(ms, c.atLeastMs);
        EXPECT_LT(ms, c.belowMs);
        EXPECT_EQ(handle, 0xFFFFFFFFu);
        EXPECT_EQ(OpenOnDevice(), 0u);
        // Put back before the next case, and for the plain call after the loop.
        ASSERT_TRUE(m_Emulator.Ok("transfer answer default"));
    }
    Kestrion_SetAttribute(KESTRION_ATTRIBUTE_MEDIA_TIMEOUT, 30000);
    // The handle and the slot serve the next record set.
    std::vector<KestrionHistoryQueryRecord> nodes(20);
    uint32_t handle = 0, count = 0;
    EXPECT_EQ(RecordSet(&handle, &nodes, &count), 0u);
    EXPECT_EQ(count, 20u);
}

// Whatever is planted under the file's name in the directory is not followed: the
// download makes the file anew, and the file is never read through a link.
TEST_F(QueryRecordSet, APlantedSymlinkIsNotFollowed)
{
    Store(3);
    std::vector<KestrionHistoryQueryRecord> nodes(3);
    uint32_t handle = 0, count = 0;
    ASSERT_EQ(RecordSet(&handle, &nodes, &count), 0u);
    // Frees the handle so that the next search gets the same one, and with it the same file name.
    // The file itself stays.
    ASSERT_EQ(Kestrion_HistoryStreamQueryDisconnect(handle), 0u);
    const std::string victim = m_Tmp + "/victim";
    {
        std::ofstream out(victim);
        // Starts with eight digits like a real header, so reading through the link would find a
        // count of one.
        out << "00000001not a record set";
    }
    const std::string local = LocalName(handle);
    ASSERT_EQ(::unlink(local.c_str()), 0);
    ASSERT_EQ(::symlink(victim.c_str(), local.c_str()), 0);
    // Tries the opening function directly: it returns null for a link even though the target
    // exists and can be read.
    EXPECT_EQ(ZEP_NWHistoryQuery::OpenRecordSetFile(local.c_str()), nullptr);
    uint32_t again = 0;
    ASSERT_EQ(RecordSet(&again, &nodes, &count), 0u);
    // Needed for the test to mean anything: with another handle the download would use another
    // name and never meet the link.
    EXPECT_EQ(again, handle);
    EXPECT_EQ(count, 3u);
    std::ifstream in(victim);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The unchanged text shows that the download did not write through the link.
    EXPECT_EQ(text, "00000001not a record set");
    struct stat st;
    ASSERT_EQ(::lstat(local.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(Kestrion_HistoryStreamQueryDisconnect(again), 0u);
}

TEST_F(QueryRecordSet, ArgumentChecksComeBeforeTheLogin)
{
    std::vector<KestrionHistoryQueryRecord> nodes(4);
    KestrionHistoryQueryCondition c = {kChannel, 0, 31, {}, {}};
    uint32_t handle = 0, zero = 0, four = 4;
    // Login 512 is not valid, so a 4 here and in the next three calls shows that the arguments are
    // checked first. With good arguments the same login gives 18.
    EXPECT_EQ(Kestrion_HistoryStreamMultiTypeQueryConnectEx(&handle, 512, &c, nodes.data(), &zero), 4u);
    EXPECT_EQ(Kestrion_HistoryStreamMultiTypeQueryConnectEx(&handle, 512, &c, nullptr, &four), 4u);
    EXPECT_EQ(Kestrion_HistoryStreamMultiTypeQueryConnectEx(&handle, 512, &c, nodes.data(), nullptr), 4u);
    EXPECT_EQ(Kestrion_HistoryStreamMultiTypeQueryConnectEx(nullptr, 512, &c, nodes.data(), &four), 4u);
    EXPECT_EQ(Kestrion_HistoryStreamMultiTypeQueryConnectEx(&handle, 512, &c, nodes.data(), &four), 18u);
    // The values just outside the accepted range of 1 to 31, this time with a valid login.
    for (uint32_t type : {0u, 32u}) {
        c.recordType = type;
        EXPECT_EQ(Kestrion_HistoryStreamMultiTypeQueryConnectEx(&handle, m_dwLogin, &c, nodes.data(), &four), 4u);
    }
    // None of the refused calls above reached the device.
    EXPECT_EQ(Received(257), 0u);
    Store(2);
    uint32_t count = 0;
    // Type 1 is the lower bound and is accepted. Four nodes are offered and two are filled.
    EXPECT_EQ(RecordSet(&handle, &nodes, &count, 1), 0u);
    EXPECT_EQ(count, 2u);
}

} // namespace
} // namespace queries_test
