// The packet registry: every type id of the table creates a packet with its id and
// element name, the registration orders, dispatch, and the independence of two
// registries.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "kit/kit_support.h"
#include "packetproxy.h"

using namespace ZEP_NWCommunicationEngine;

namespace {

// The registration orders as the registry must use them.
const uint32_t kFactoryOrder[] = {
    13,  15,  260, 93,  95,  97,  99,  101, 200, 103, 105, 107, 109, 111, 113, 115, 25,  27,
    29,  31,  258, 34,  36,  38,  41,  43,  45,  48,  50,  52,  55,  57,  60,  69,  71,  72,
    73,  272, 75,  77,  78,  79,  80,  81,  117, 125, 127, 129, 131, 133, 135, 136, 137, 138,
    139, 140, 141, 142, 143, 148, 149, 150, 151, 152, 153, 154, 155, 173, 174, 190, 192, 193,
    194, 195, 196, 197, 198, 261, 262, 263, 264, 265, 266, 267, 268, 269, 270};
// Not a mere prefix of the factory order: 73 comes before 72 and 79 before 78, and the list stops
// at 198. The ids 261 to 270 therefore have a factory but no process, which makes 77 entries
// against 87.
const uint32_t kProcessOrder[] = {
    13,  15,  260, 93,  95,  97,  99,  101, 200, 103, 105, 107, 109, 111, 113, 115, 25,  27,  29,  31,
    258, 34,  36,  38,  41,  43,  45,  48,  50,  52,  55,  57,  60,  69,  71,  73,  72,  272, 75,  77,
    79,  78,  80,  81,  117, 125, 127, 129, 131, 133, 135, 136, 137, 138, 139, 140, 141, 142, 143, 148,
    149, 150, 151, 152, 153, 154, 155, 173, 174, 190, 192, 193, 194, 195, 196, 197, 198};

// Frees packets without their assemble, through the virtual destructor of IPacketBase, so a packet
// can still be released after the tables have been emptied.
struct PacketDeleter {
    void operator()(IPacketBase* packet) const { delete packet; }
};
using PacketPtr = std::unique_ptr<IPacketBase, PacketDeleter>;

// Passes ownership to the caller and reports the result separately. The pointer starts as null
// because an unknown id leaves the output untouched; a failed creation thus ends as an empty
// PacketPtr, which deletes nothing.
PacketPtr Create(CPacketFactoryAssemble* assemble, uint32_t id, uint32_t* result)
{
    IPacketBase* packet = nullptr;
    *result = assemble->Create(id, &packet);
    return PacketPtr(packet);
}

class PacketProxyTest : public ::testing::Test {
protected:
    // Initialize fills both tables before the pointers are fetched. The pointers refer to members
    // of the proxy, so they are valid only as long as m_cProxy lives.
    void SetUp() override
    {
        ASSERT_EQ(m_cProxy.Initialize(), 0u);
        ASSERT_EQ(m_cProxy.GetFactoryAssemble(&m_pAssemble), 0u);
        ASSERT_EQ(m_cProxy.GetPacketProcessor(&m_pProcessor), 0u);
    }
    void TearDown() override { m_cProxy.Destroy(); }

    CPacketProxy m_cProxy;
    CPacketFactoryAssemble* m_pAssemble = nullptr;
    CPacketProcessor* m_pProcessor = nullptr;
};

} // namespace

// Every class of the table, whether or not the registry holds its factory, carries
// the table's id and element name; the registry creates exactly the ids marked.
TEST_F(PacketProxyTest, EveryTableIdCreatesItsClassOrNothing)
{
    const tagPacketTypeInfo* table = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(GetPacketTypeTable(&table, &count), 0u);
    ASSERT_EQ(count, 138u);
    // Sets, because only membership matters in this test; the order of the two lists is checked
    // slot by slot in RegistrationOrdersFillTheSlotsInSequence.
    std::set<uint32_t> factories(std::begin(kFactoryOrder), std::end(kFactoryOrder));
    std::set<uint32_t> processes(std::begin(kProcessOrder), std::end(kProcessOrder));
    std::set<uint32_t> ids;
    for (uint32_t i = 0; i < count; ++i) {
        const tagPacketTypeInfo& info = table[i];
        SCOPED_TRACE(info.pszClass);
        EXPECT_TRUE(ids.insert(info.dwTypeID).second) << "id listed twice";
        EXPECT_GE(info.dwTypeID, 12u);
        EXPECT_LE(info.dwTypeID, 272u);
        // Compares in both directions: an id marked in the table but absent from the list fails,
        // and so does a listed id without the mark.
        EXPECT_EQ(info.bFactory != 0, factories.count(info.dwTypeID) == 1);
        EXPECT_EQ(info.bProcess != 0, processes.count(info.dwTypeID) == 1);
        // Compares addresses, so the lookup must return the entry of the table itself and not a
        // copy or another entry with equal content.
        EXPECT_EQ(FindPacketType(info.dwTypeID), &info);

        uint32_t result = 0;
        PacketPtr packet = Create(m_pAssemble, info.dwTypeID, &result);
        // An id without a factory is still a valid table entry; it only must not create anything,
        // and there is no packet whose id or name could be checked.
        if (info.bFactory == 0) {
            EXPECT_EQ(result, 1u);
            continue;
        }
        ASSERT_EQ(result, 0u);
        ASSERT_TRUE(packet);
        uint32_t typeId = 0;
        const char* caption = nullptr;
        EXPECT_EQ(packet->GetTypeID(&typeId), 0u);
        EXPECT_EQ(typeId, info.dwTypeID);
        ASSERT_EQ(packet->GetCaption(&caption), 0u);
        EXPECT_STREQ(caption, info.pszElement);
    }
    // 16 lies inside the range 12 to 272 but has no entry, so an id within the limits may still
    // give null and callers must check for it.
    EXPECT_EQ(FindPacketType(16), nullptr);
    EXPECT_EQ(FindPacketType(11), nullptr) << "nested records are not command packets";
}

// Element names that differ from their class names, and the names two ids share.
TEST(PacketTypeTable, ElementNamesOnTheWire)
{
    struct Case {
        uint32_t id;
        const char* element;
    } cases[] = {
        {24, "UserLogin"},
        {112, "DiskGroupManage"},
        {113, "DiskGroupManageReply"},
        {116, "CPacketEditionCheck"},
        {117, "CPacketEditionCheckReply"},
        {173, "DeleteUserForceDefine"},
        {174, "DeleteUserForceReply"},
        {187, "HistoryQueryCreateMultiType"},
        {191, "SetImageChromaDefault"},
        {68, "EventSubscribe"},
        {271, "EventSubscribe"},
        {69, "EventSubscribeReply"},
        {272, "EventSubscribeReply"},
        {258, "HistoryQueryCreateRecordSetFileReply"},
        {270, "RemoteDesktopStreamStopReply"},
    };
    for (const Case& c : cases) {
        const tagPacketTypeInfo* info = FindPacketType(c.id);
        // Stops the test before the entry is dereferenced. The pairs 68 and 271, and 69 and 272,
        // share an element name, so a name alone does not identify a type id.
        ASSERT_NE(info, nullptr) << c.id;
        EXPECT_STREQ(info->pszElement, c.element) << c.id;
    }
    // The packet classes themselves say the same.
    const char* caption = nullptr;
    // Built directly, because id 116 has no factory and the registry could not create this class.
    ZEP_CmdPacket::CPacketEditionCheck edition;
    ASSERT_EQ(edition.GetCaption(&caption), 0u);
    EXPECT_STREQ(caption, "CPacketEditionCheck");
    ZEP_NWHeartBeat::CPacketHeartBeatSubscribe subscribe; // no factory, but a class
    ASSERT_EQ(subscribe.GetCaption(&caption), 0u);
    EXPECT_STREQ(caption, "HeartBeatSubscribe");
}

TEST_F(PacketProxyTest, RegistrationOrdersFillTheSlotsInSequence)
{
    // Walks through all 512 slots and not just the used ones, so a surplus registration behind the
    // expected ones is caught too.
    for (uint32_t slot = 0; slot < 512; ++slot) {
        uint32_t id = 0;
        CPacketFactoryAssemble::Factory* factory = nullptr;
        uint32_t used = m_pAssemble->GetEntry(slot, &id, &factory);
        // The count of the class has to equal the length of the list, 87 here and 77 for the
        // processes. A larger one would read past the end of the array, a smaller one would find
        // used slots where empty ones are expected.
        if (slot < CPacketProxy::kFactoryCount) {
            ASSERT_EQ(used, 0u) << "factory slot " << slot;
            EXPECT_EQ(id, kFactoryOrder[slot]) << "factory slot " << slot;
            // The factory of the slot makes a packet of that very id.
            IPacketBase* packet = factory->Create();
            ASSERT_NE(packet, nullptr);
            uint32_t typeId = 0;
            packet->GetTypeID(&typeId);
            EXPECT_EQ(typeId, id);
            // The packet came from this factory and goes back to it, which checks its Create and
            // Destroy as a pair without the assemble.
            factory->Destroy(packet);
        } else {
            EXPECT_EQ(used, 1u) << "factory slot " << slot;
        }
        IPacketProcess* process = nullptr;
        used = m_pProcessor->GetEntry(slot, &id, &process);
        if (slot < CPacketProxy::kProcessCount) {
            ASSERT_EQ(used, 0u) << "process slot " << slot;
            EXPECT_EQ(id, kProcessOrder[slot]) << "process slot " << slot;
        } else {
            EXPECT_EQ(used, 1u) << "process slot " << slot;
        }
    }
}

TEST_F(PacketProxyTest, DispatchAndTheIdsWithoutFactoryOrProcess)
{
    kit_test::LogCapture log;
    // None of these ids is in kFactoryOrder. 116 and 271 show that an entry in the type table is
    // not enough, and 999 lies outside the table's range altogether.
    for (uint32_t id : {12u, 74u, 76u, 116u, 271u, 999u}) {
        uint32_t result = 0;
        PacketPtr packet = Create(m_pAssemble, id, &result);
        EXPECT_EQ(result, 1u) << id;
        EXPECT_FALSE(packet) << id;
    }
    uint32_t result = 0;
    PacketPtr reply = Create(m_pAssemble, 13, &result);
    ASSERT_TRUE(reply);
    // Dispatch with a null session is enough here, since the processor returns 0 as soon as a
    // process is registered for the id and does not report how that process fared.
    EXPECT_EQ(m_pProcessor->Process(13, nullptr, reply.get()), 0u);
    PacketPtr desktop = Create(m_pAssemble, 262, &result);
    ASSERT_TRUE(desktop) << "remote-desktop packets are decoded";
    // Nothing may be logged up to this point, so the single line counted below belongs to the
    // dispatch of 262.
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(m_pProcessor->Process(262, nullptr, desktop.get()), 1u) << "but have no process";
    EXPECT_EQ(log.Count({"CPacketProcessor::Process", " 262.\n"}), 1u);
}

TEST(PacketProxy, DestroyEmptiesOnlyItsOwnTables)
{
    kit_test::LogCapture log;
    CPacketProxy first, second;
    ASSERT_EQ(first.Initialize(), 0u);
    ASSERT_EQ(second.Initialize(), 0u);
    // Both registries are filled before one is destroyed; only then can a table or counter shared
    // between them show up as damage to the second.
    CPacketFactoryAssemble *firstAssemble = nullptr, *secondAssemble = nullptr, *again = nullptr;
    CPacketProcessor *firstProcessor = nullptr, *secondProcessor = nullptr;
    first.GetFactoryAssemble(&firstAssemble);
    first.GetPacketProcessor(&firstProcessor);
    second.GetFactoryAssemble(&secondAssemble);
    second.GetPacketProcessor(&secondProcessor);
    EXPECT_NE(firstAssemble, secondAssemble);

    ASSERT_EQ(first.Destroy(), 0u);
    first.GetFactoryAssemble(&again);
    EXPECT_EQ(again, firstAssemble) << "the getters give the same member for the proxy's life";
    EXPECT_TRUE(log.Lines().empty()) << "every pair was found again when unregistering";
    for (uint32_t slot = 0; slot < 512; ++slot) {
        EXPECT_EQ(firstAssemble->GetEntry(slot, nullptr, nullptr), 1u);
        EXPECT_EQ(firstProcessor->GetEntry(slot, nullptr, nullptr), 1u);
    }
    // Asks both registries for the same id: the emptied one must refuse while the other still
    // creates. The second check is an ASSERT because its packet is deleted right after.
    for (uint32_t id : kFactoryOrder) {
        IPacketBase* packet = nullptr;
        EXPECT_EQ(firstAssemble->Create(id, &packet), 1u) << id;
        ASSERT_EQ(secondAssemble->Create(id, &packet), 0u) << id;
        delete packet;
    }
    // The same call with the same null arguments gives 1 and 0, so only the contents of the two
    // tables can account for the difference.
    EXPECT_EQ(firstProcessor->Process(13, nullptr, nullptr), 1u);
    EXPECT_EQ(secondProcessor->Process(13, nullptr, nullptr), 0u);
    second.Destroy();
}

// A packet copies into another of its class only: copying into another class (a
// device packet that carries a pending serial) is refused and changes nothing.
TEST(PacketCopy, OnlyIntoTheSameClass)
{
    ZEP_CmdPacket::CPacketLoginReply reply, target;
    reply.m_dwCmdReply = 0;
    reply.m_dwCmdPort = 7000;
    // Record 17 gets non-zero values so that the copy of the nested records can be told from
    // records left at their initial state.
    reply.m_acFuncInfo[17].m_dwMajor = 1;
    reply.m_acFuncInfo[17].m_dwMinor = 1;
    ASSERT_EQ(reply.CopyTo(&target), 0u);
    EXPECT_EQ(target.m_dwCmdReply, 0u);
    EXPECT_EQ(target.m_dwCmdPort, 7000u);
    EXPECT_EQ(target.m_acFuncInfo[17].m_dwMinor, 1u);
    const char* caption = nullptr;
    ASSERT_EQ(target.m_acFuncInfo[17].GetCaption(&caption), 0u);
    // The name of a record goes with its place in the array: 17 is RealtimeView and 0 is
    // RemoteReboot, the same pairs that FunctionManager::GetFunctionName gives.
    EXPECT_STREQ(caption, "RealtimeView");
    // The copy constructor is a second way to copy, separate from CopyTo, and has to keep the
    // fields and the record names as well.
    ZEP_CmdPacket::CPacketLoginReply copied(reply);
    EXPECT_EQ(copied.m_dwCmdPort, 7000u);
    ASSERT_EQ(copied.m_acFuncInfo[0].GetCaption(&caption), 0u) << "a copy keeps the record names";
    EXPECT_STREQ(caption, "RemoteReboot");

    kit_test::LogCapture log;
    ZEP_NWHeartBeat::CPacketHeartBeatNoticeReply other;
    // A known value in the target, so that a copy which starts and then gives up would be noticed.
    // The type id is checked for the same reason and must remain 79.
    other.m_dwNetDataFlow = 55;
    EXPECT_EQ(reply.CopyTo(&other), 1u);
    EXPECT_EQ(other.m_dwNetDataFlow, 55u);
    uint32_t typeId = 0;
    other.GetTypeID(&typeId);
    EXPECT_EQ(typeId, 79u);
    EXPECT_EQ(log.Count({"Failed."}), 1u);
    // A null target is refused with the same result as a wrong class. It comes after the log
    // count, so that count covers the class mismatch alone.
    EXPECT_EQ(other.CopyTo(nullptr), 1u);
}

// The registry of the server that accepts registering devices knows only the
// registration packets: a heartbeat, login reply or forced deletion sent there is
// neither decoded nor dispatched.
TEST(PacketProxy, DeviceRegisterRegistryServesOnlyRegistration)
{
    kit_test::LogCapture log;
    // The constructor argument selects which set of packets Initialize registers; the default
    // constructor used in the tests above gives the full one.
    CPacketProxy proxy(ePacketProxyDeviceRegister);
    ASSERT_EQ(proxy.Initialize(), 0u);
    CPacketFactoryAssemble* assemble = nullptr;
    CPacketProcessor* processor = nullptr;
    proxy.GetFactoryAssemble(&assemble);
    proxy.GetPacketProcessor(&processor);
    for (uint32_t id : kFactoryOrder) {
        uint32_t result = 0;
        PacketPtr packet = Create(assemble, id, &result);
        // Of all the ids in the full list, only 80 and 81 may be known here. For the others the
        // packet is empty, so Process receives null and must refuse because of the id alone.
        bool served = id == 80 || id == 81;
        EXPECT_EQ(result, served ? 0u : 1u) << id;
        EXPECT_EQ(processor->Process(id, nullptr, packet.get()), served ? 0u : 1u) << id;
    }
    uint32_t id = 0;
    ASSERT_EQ(assemble->GetEntry(0, &id, nullptr), 0u);
    EXPECT_EQ(id, 80u);
    ASSERT_EQ(assemble->GetEntry(1, &id, nullptr), 0u);
    EXPECT_EQ(id, 81u);
    // Slot 2 must be empty, which limits the table to the two registrations even for ids that the
    // loop above did not try.
    EXPECT_EQ(assemble->GetEntry(2, nullptr, nullptr), 1u);
    // The refused dispatches in the loop have written log lines, so the log is emptied before
    // Destroy is checked for silence.
    log.Clear();
    ASSERT_EQ(proxy.Destroy(), 0u);
    EXPECT_TRUE(log.Lines().empty()) << "only what was registered is unregistered";
    EXPECT_EQ(assemble->GetEntry(0, nullptr, nullptr), 1u);
}
