// Searches read to the device's end code give exactly the device's records; the
// requests carry the conditions in the device's attribute order; the argument, handle
// and time-text checks answer their codes before anything reaches the device.
#include "queries/queries_support.h"

namespace queries_test {
namespace {

// Runs the searches through the entries of Kinds(), or straight through the Kestrion exports where
// the bytes of a condition or record matter. Expected records are asked of the emulated device
// through DeviceRecords, so the library is compared with the device and not with literals.
// Received counts packets by id, which lets a test show that a refused call sent nothing and that
// an accepted one sent exactly one request. The steps of a test share one login and one emulator,
// so an answer changed with "query answer" is set back before a later step depends on the normal
// one.
class QueryRecords : public QueryFixture {};

TEST_F(QueryRecords, EveryKindReadToTheEndCodeMatchesTheDevice)
{
    for (const SearchKind& kind : Kinds()) {
        SCOPED_TRACE(kind.name);
        uint32_t handle = 0xFFFFFFFF;
        ASSERT_EQ(kind.connect(&handle, m_dwLogin, kStart, kStop), 0u);
        uint32_t last = 0;
        const std::vector<std::string> records = FetchAll(kind, handle, &last);
        EXPECT_EQ(last, kEndCode);
        const std::vector<std::string> device = DeviceRecords(kind);
        // Checked before the comparison: if the device listed too few records, an equally short
        // read would still compare equal.
        ASSERT_EQ(device.size(), kind.count);
        EXPECT_EQ(records, device);
        // Past the end the device's code again; the search is still open.
        std::string record;
        EXPECT_EQ(kind.fetch(handle, &record), kEndCode);
        // The records, the end code that finished FetchAll and the extra fetch above each cost one
        // request: 3 records would make 5. The library therefore asks the device again after the
        // end and does not answer from memory.
        EXPECT_EQ(Received(kind.next), kind.count + 2);
        EXPECT_EQ(kind.disconnect(handle), 0u);
        EXPECT_EQ(Received(kind.release), 1u);
    }
    // Taken from the device's side, so a close that only freed the library's slot would show up
    // here.
    EXPECT_EQ(OpenOnDevice(), 0u);
}

// The records are filled with 0xA5 before each fetch, so a byte the library did not write can be
// told from a zero it did write.
TEST_F(QueryRecords, LongestTextsFillTheirFieldsWithATerminator)
{
    KestrionLogQueryCondition lc;
    // Zeroing leaves stopTime empty and the other filters 0; only the channel and the start time
    // are given.
    std::memset(&lc, 0, sizeof lc);
    lc.channel = kChannel;
    std::strcpy(lc.startTime, kStart);
    uint32_t handle = 0;
    ASSERT_EQ(Kestrion_HistoryLogQueryConnect(&handle, m_dwLogin, &lc), 0u);
    KestrionLogQueryRecord log;
    std::memset(&log, 0xA5, sizeof log);
    ASSERT_EQ(Kestrion_HistoryLogQueryNext(handle, &log), 0u);
    // strnlen stops at the field's size, so a name without a terminator would give sizeof
    // userName. A result of 31 shows that the text is uncut and that its terminator lies inside
    // the field.
    EXPECT_EQ(strnlen(log.userName, sizeof log.userName), 31u);
    // Nine characters, so the terminator is at index 9 and the byte at index 15, checked next,
    // lies past it.
    EXPECT_EQ(std::string(log.userIP), "127.0.0.1");
    // The host's bytes after a terminator stay as they were.
    EXPECT_EQ(static_cast<uint8_t>(log.userIP[15]), 0xA5);
    EXPECT_EQ(static_cast<uint8_t>(reinterpret_cast<uint8_t*>(&log)[75]), 0xA5);

    KestrionFileQueryCondition fc;
    std::memset(&fc, 0, sizeof fc);
    fc.channel = kChannel;
    std::strcpy(fc.startTime, kStart);
    // The log search is left open and its handle overwritten: a file search can be opened beside
    // it on the same login.
    ASSERT_EQ(Kestrion_FileQueryConnect(&handle, m_dwLogin, &fc), 0u);
    KestrionFileQueryRecord file;
    std::memset(&file, 0xA5, sizeof file);
    ASSERT_EQ(Kestrion_FileQueryNext(handle, &file), 0u);
    EXPECT_EQ(strnlen(file.fileName, sizeof file.fileName), 255u);
    // Fourteen characters is the length of a full time text such as 20200101000000.
    EXPECT_EQ(strnlen(file.createTime, sizeof file.createTime), 14u);
    EXPECT_EQ(static_cast<uint8_t>(reinterpret_cast<uint8_t*>(&file)[287]), 0xA5);
}

// The create documents, attribute by attribute, in the device's order.
TEST_F(QueryRecords, CreateRequestsCarryTheConditionInOrder)
{
    // Also fourteen characters, but with blanks instead of leading zeros. The expected attributes
    // hold this same text, so a library that rewrote it into digits would fail.
    const char* t14 = "2019 3 5 1 2 3";
    // Different numbers per field make a swap visible: 7 must come back as Channel, 2 as DiskGroup
    // and 6 as RecordType.
    KestrionHistoryQueryCondition hc = {7, 2, 6, {}, {}};
    std::strcpy(hc.startTime, t14);
    std::strcpy(hc.stopTime, kStop);
    KestrionHistoryQueryCondition mc = hc;
    // 31 is the highest type the multi-type export takes; the single-type export refuses anything
    // above 6.
    mc.recordType = 31;
    KestrionLogQueryCondition lc = {1, 2, 3, 4, {}, {}};
    std::strcpy(lc.startTime, t14);
    std::strcpy(lc.stopTime, t14);
    KestrionFileQueryCondition fc = {2, 5, {}, {}};
    std::strcpy(fc.startTime, t14);
    std::strcpy(fc.stopTime, t14);
    // Overwritten by each connect and never used for a fetch or close, since only the create
    // packets matter here.
    uint32_t handle = 0;
    ASSERT_EQ(Kestrion_HistoryStreamQueryConnect(&handle, m_dwLogin, &hc), 0u);
    ASSERT_EQ(Kestrion_HistoryStreamMultiTypeQueryConnect(&handle, m_dwLogin, &mc), 0u);
    ASSERT_EQ(Kestrion_HistoryLogQueryConnect(&handle, m_dwLogin, &lc), 0u);
    ASSERT_EQ(Kestrion_FileQueryConnect(&handle, m_dwLogin, &fc), 0u);
    const struct {
        uint32_t id;
        // A vector of pairs, not a map, so that the comparison covers the order of the attributes
        // as well as their values.
        std::vector<std::pair<std::string, std::string>> attrs;
    } expected[] = {
        {30, {{"StartTime", t14}, {"StopTime", kStop}, {"Channel", "7"}, {"DiskGroup", "2"}, {"RecordType", "6"}}},
        {187, {{"StartTime", t14}, {"StopTime", kStop}, {"Channel", "7"}, {"DiskGroup", "2"}, {"RecordType", "31"}}},
        {44,
         {{"QueryMode", "1"}, {"MajorType", "2"}, {"MinorType", "3"}, {"Channel", "4"}, {"StartTime", t14},
          {"StopTime", t14}}},
        {37, {{"StartTime", t14}, {"StopTime", t14}, {"Channel", "2"}, {"FileType", "5"}}},
    };
    for (const auto& e : expected) {
        kst_emu::PacketRecord p;
        // Each packet is looked up by its id, so the four creates can be checked after all of them
        // have been sent.
        ASSERT_TRUE(m_Emulator.WaitForPacket(e.id, 2000, &p)) << e.id;
        EXPECT_EQ(p.attrs, e.attrs) << e.id;
    }
}

// A multi-type search reads with either Next export; the device gets the Next it was
// sent, 188 or 35, for the same search.
TEST_F(QueryRecords, MultiTypeSearchReadsWithBothNextExports)
{
    // Type 17 is outside the single-type export's range of 1 to 6, yet the handle must still work
    // with that export's Next.
    KestrionHistoryQueryCondition c = {kChannel, 0, 17, {}, {}};
    std::strcpy(c.startTime, kStart);
    uint32_t handle = 0;
    ASSERT_EQ(Kestrion_HistoryStreamMultiTypeQueryConnect(&handle, m_dwLogin, &c), 0u);
    const std::vector<std::string> device = DeviceRecords(Kinds()[0], 0, 2);
    KestrionHistoryQueryRecord r;
    ASSERT_EQ(Kestrion_HistoryStreamMultiTypeQueryNext(handle, &r), 0u);
    EXPECT_EQ(HistoryText(r), device[0]);
    // Gives the second record, not the first again: the position belongs to the search, not to the
    // export that reads it.
    ASSERT_EQ(Kestrion_HistoryStreamQueryNext(handle, &r), 0u);
    EXPECT_EQ(HistoryText(r), device[1]);
    EXPECT_EQ(Received(188), 1u);
    EXPECT_EQ(Received(35), 1u);
    // The single-type disconnect closes a multi-type search as well.
    EXPECT_EQ(Kestrion_HistoryStreamQueryDisconnect(handle), 0u);
}

TEST_F(QueryRecords, AnEndCodeLeavesTheRecordAsItWas)
{
    // A value other than kEndCode shows that the result is the device's own number passed on, not
    // a constant of the library.
    ASSERT_TRUE(m_Emulator.Ok("query answer end=1234"));
    KestrionHistoryQueryCondition c = {kChannel, 0, 1, {}, {}};
    std::strcpy(c.startTime, "20200101000000"); // a day without recordings
    uint32_t handle = 0;
    ASSERT_EQ(Kestrion_HistoryStreamQueryConnect(&handle, m_dwLogin, &c), 0u);
    KestrionHistoryQueryRecord r;
    std::memset(&r, 0xA5, sizeof r);
    EXPECT_EQ(Kestrion_HistoryStreamQueryNext(handle, &r), 1234u);
    // Goes over the whole struct, padding included. ASSERT stops at the first changed byte and
    // prints its index.
    for (size_t i = 0; i < sizeof r; ++i)
        ASSERT_EQ(reinterpret_cast<uint8_t*>(&r)[i], 0xA5) << i;
}

// Record types and time texts: the bounds of each export; a refused argument sends
// nothing and keeps no slot.
TEST_F(QueryRecords, RecordTypeAndTimeTextBounds)
{
    const struct {
        bool multi;
        uint32_t type;
        // How many '1' characters go into startTime: 14 leaves room for the terminator, 15 leaves
        // none.
        size_t startLength;
        // 0 for accepted, 4 for a record type out of range, 1 for a time text without a
        // terminator.
        uint32_t expected;
    } cases[] = {
        {false, 0, 14, 4}, {false, 7, 14, 4}, {false, 6, 14, 0}, {false, 1, 14, 0}, {false, 0xFFFFFFFF, 14, 4},
        {true, 0, 14, 4},  {true, 32, 14, 4}, {true, 31, 14, 0}, {true, 7, 14, 0},  {false, 3, 15, 1},
        {true, 3, 15, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.multi) + " type " + std::to_string(c.type) + " length " +
                     std::to_string(c.startLength));
        KestrionHistoryQueryCondition cond = {kChannel, 0, c.type, {}, {}};
        // The initializer zeroed the field, so after 14 characters a terminator is still there.
        // The cap at 15 keeps memset inside the field.
        std::memset(cond.startTime, '1', c.startLength < 15 ? c.startLength : 15);
        uint32_t handle = 0xFFFFFFFF;
        // Earlier cases have sent the same packet id, so a refusal is checked against this count
        // and not against zero.
        const size_t before = Received(c.multi ? 187 : 30);
        const uint32_t result = c.multi ? Kestrion_HistoryStreamMultiTypeQueryConnect(&handle, m_dwLogin, &cond)
                                        : Kestrion_HistoryStreamQueryConnect(&handle, m_dwLogin, &cond);
        EXPECT_EQ(result, c.expected);
        if (result == 0) {
            EXPECT_TRUE(m_Emulator.WaitForPacket(c.multi ? 187 : 30, 2000));
            EXPECT_EQ(Kestrion_HistoryStreamQueryDisconnect(handle), 0u);
        } else {
            // A refused connect leaves the host's handle variable untouched.
            EXPECT_EQ(handle, 0xFFFFFFFFu);
            EXPECT_EQ(Received(c.multi ? 187 : 30), before);
        }
        // Holds on both paths, after the close of an accepted search and after a refusal. Both
        // exports draw from this one pool.
        EXPECT_EQ(client_test::ClientOf(m_dwLogin)->GetHistoryQueryPool()->UsedCount(), 0u);
    }
    // A stop time that fills its field: 1, nothing sent, no slot kept.
    for (const SearchKind& kind : Kinds()) {
        SCOPED_TRACE(kind.name);
        const std::string t15(15, '2');
        char stop[16];
        // Sixteen bytes: fifteen characters and the terminator, one more than the longest text
        // that is accepted.
        std::memcpy(stop, t15.c_str(), 16);
        uint32_t handle = 0xFFFFFFFF;
        const size_t before = Received(kind.create);
        EXPECT_EQ(kind.connect(&handle, m_dwLogin, kStart, stop), 1u);
        EXPECT_EQ(handle, 0xFFFFFFFFu);
        EXPECT_EQ(Received(kind.create), before);
    }
    EXPECT_EQ(client_test::ClientOf(m_dwLogin)->GetLogQueryPool()->UsedCount(), 0u);
    EXPECT_EQ(client_test::ClientOf(m_dwLogin)->GetFileQueryPool()->UsedCount(), 0u);
}

// The checks before the device: started, null pointers, login handles, handles of
// another kind or closed.
TEST_F(QueryRecords, ArgumentAndHandleCodes)
{
    for (const SearchKind& kind : Kinds()) {
        SCOPED_TRACE(kind.name);
        uint32_t handle = 0;
        // Login 512 alone would give 18, as the next line shows, so the 4 means that the null
        // pointer is noticed first.
        EXPECT_EQ(kind.connect(nullptr, 512, kStart, kStop), 4u);
        EXPECT_EQ(kind.connect(&handle, 512, kStart, kStop), 18u);
        EXPECT_EQ(kind.connect(&handle, m_dwLogin + 1, kStart, kStop), 18u);
        std::string record;
        EXPECT_EQ(kind.fetch(512, &record), 3u);
        EXPECT_EQ(kind.fetch(0xFFFFFFFF, &record), 3u);
        EXPECT_EQ(kind.disconnect(511), 3u);
        ASSERT_EQ(kind.connect(&handle, m_dwLogin, kStart, kStop), 0u);
        // The handle of this kind is refused by the other kinds' exports.
        for (const SearchKind& other : Kinds()) {
            // Kinds are told apart by the packet id of their create request.
            if (other.create == kind.create)
                continue;
            EXPECT_EQ(other.fetch(handle, &record), 3u) << other.name;
            EXPECT_EQ(other.disconnect(handle), 3u) << other.name;
        }
        // Answers 0 only if the refused calls of the other kinds left this search open.
        EXPECT_EQ(kind.disconnect(handle), 0u);
        EXPECT_EQ(kind.fetch(handle, &record), 3u);
        EXPECT_EQ(kind.disconnect(handle), 3u);
    }
    // The searches above are closed, so handle 0 alone would give 3. The null record is checked
    // before the handle.
    EXPECT_EQ(Kestrion_HistoryStreamQueryNext(0, nullptr), 4u);
    EXPECT_EQ(Kestrion_HistoryLogQueryNext(0, nullptr), 4u);
    EXPECT_EQ(Kestrion_FileQueryNext(0, nullptr), 4u);
    EXPECT_EQ(Kestrion_HistoryLogQueryConnect(nullptr, m_dwLogin, nullptr), 4u);
    // Must come last, since the login does not outlive it. From here 2 wins over the codes for a
    // bad login or handle.
    Kestrion_Stop();
    for (const SearchKind& kind : Kinds()) {
        uint32_t handle = 0;
        std::string record;
        EXPECT_EQ(kind.connect(&handle, m_dwLogin, kStart, kStop), 2u);
        EXPECT_EQ(kind.fetch(0, &record), 2u);
        EXPECT_EQ(kind.disconnect(0), 2u);
    }
}

// The device's answers to a create and a close: a refusal 20, no answer 19; a close
// that is not answered still closes the search on the library's side.
TEST_F(QueryRecords, CreateAndCloseOutcomes)
{
    for (const SearchKind& kind : Kinds()) {
        SCOPED_TRACE(kind.name);
        // The leading blank separates this from the command it is appended to; it limits the
        // setting to one kind of search.
        const std::string k = std::string(" kind=") + kind.name;
        uint32_t handle = 0xFFFFFFFF;
        ASSERT_TRUE(m_Emulator.Ok("query answer createreply=7" + k));
        EXPECT_EQ(kind.connect(&handle, m_dwLogin, kStart, kStop), 20u);
        // createreply goes back to 0 so that the silence is the only cause of the failure.
        ASSERT_TRUE(m_Emulator.Ok("query answer createreply=0 create=silent" + k));
        EXPECT_EQ(kind.connect(&handle, m_dwLogin, kStart, kStop), 19u);
        // An error answer to the create counts as no answer, 19, and not as a refusal, 20.
        ASSERT_TRUE(m_Emulator.Ok("query answer create=error" + k));
        EXPECT_EQ(kind.connect(&handle, m_dwLogin, kStart, kStop), 19u);
        EXPECT_EQ(handle, 0xFFFFFFFFu);
        ASSERT_TRUE(m_Emulator.Ok("query answer create=reply releasereply=9" + k));
        ASSERT_EQ(kind.connect(&handle, m_dwLogin, kStart, kStop), 0u);
        EXPECT_EQ(kind.disconnect(handle), 20u);
        ASSERT_TRUE(m_Emulator.Ok("query answer releasereply=0 release=silent" + k));
        ASSERT_EQ(kind.connect(&handle, m_dwLogin, kStart, kStop), 0u);
        // The code for an unanswered close differs between kinds, so it is a field of SearchKind.
        EXPECT_EQ(kind.disconnect(handle), kind.unansweredClose);
        // 3 and not the previous code again: the failed close has already given up the handle.
        EXPECT_EQ(kind.disconnect(handle), 3u);
        std::string record;
        EXPECT_EQ(kind.fetch(handle, &record), 3u);
        // The slot serves the next search.
        ASSERT_TRUE(m_Emulator.Ok("query answer release=reply" + k));
        ASSERT_EQ(kind.connect(&handle, m_dwLogin, kStart, kStop), 0u);
        EXPECT_EQ(kind.fetch(handle, &record), 0u);
        EXPECT_EQ(kind.disconnect(handle), 0u);
    }
}

} // namespace
} // namespace queries_test
