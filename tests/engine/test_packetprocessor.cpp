// Factory assembles and processors: registration, lookup by id (lowest slot first),
// the "keys or values equal" matching rule, creation failures and dispatch.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "kit/kit_support.h"
#include "interface/ibinarypacketbase.h"
#include "interface/imediapacketbase.h"
#include "packetprocessor.h"

using namespace ZEP_CommonKit;
using namespace ZEP_NWCommunicationEngine;

namespace {

// A small family of its own, so that the template is checked apart from the packets.
struct Base {
    // Virtual because the tests and the factories free objects through Base pointers; the count
    // drops once for each object, whatever its class.
    virtual ~Base() { --live; }
    // Counts in the base constructor, which runs before a derived one. When a derived constructor
    // throws, the language destroys the finished Base, so the count returns to its old value.
    Base() { ++live; }
    virtual int Kind() const = 0;
    static int live;
};
int Base::live = 0;

struct First : Base {
    int Kind() const override { return 1; }
};
struct Second : Base {
    int Kind() const override { return 2; }
};
// Throws after its Base part is complete, so the count has already gone up and must come down
// again during unwinding.
struct Throwing : Base {
    Throwing() { throw std::runtime_error("no"); }
    int Kind() const override { return 3; }
};
// Throws something not derived from std::exception, so a creation policy that catches only that
// class would let it escape.
struct ThrowingInt : Base {
    ThrowingInt() { throw 42; }
    int Kind() const override { return 4; }
};

using Assemble = TFactoryAssemble<Base, uint32_t, 512>;
// Creates a T but belongs to the Base family, so factories of different classes can be registered
// in one assemble.
template <class T>
using Factory = TFactory<T, TCreateOpNewPolicy<T, T>, Base>;

class FactoryAssembleTest : public ::testing::Test {
protected:
    // Runs after every test of the fixture, so each test must free whatever it created, or it
    // fails here even when its own checks passed.
    void TearDown() override { EXPECT_EQ(Base::live, 0) << "objects left alive"; }
    Assemble m_cAssemble;
    // The assemble is given the addresses of these factories, so they have to stay alive while it
    // uses them; as fixture members they last for the whole test.
    Factory<First> m_cFirst;
    Factory<Second> m_cSecond;
};

// Reads the id held by one slot and fails the test when the slot is empty. The start value is an
// id that no test registers, so an unwritten key cannot pass for a real one.
uint32_t KeyAt(const Assemble& assemble, uint32_t slot)
{
    uint32_t key = 0xFFFFFFFF;
    EXPECT_EQ(assemble.GetEntry(slot, &key, nullptr), 0u) << "slot " << slot;
    return key;
}

} // namespace

TEST_F(FactoryAssembleTest, CreatesByIdAndDestroysThroughTheFactory)
{
    ASSERT_EQ(m_cAssemble.Register(13, &m_cFirst), 0u);
    ASSERT_EQ(m_cAssemble.Register(15, &m_cSecond), 0u);
    Base* object = nullptr;
    ASSERT_EQ(m_cAssemble.Create(15, &object), 0u);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->Kind(), 2);
    // The id only selects the factory; the factory frees the object. It must therefore be the id,
    // or one with the same factory, that the object was created with.
    EXPECT_EQ(m_cAssemble.Destroy(15, object), 0u);
    EXPECT_EQ(Base::live, 0);

    // Unknown id: Create leaves the output as it was; Destroy frees nothing.
    Base* untouched = reinterpret_cast<Base*>(0x1234);
    EXPECT_EQ(m_cAssemble.Create(99, &untouched), 1u);
    EXPECT_EQ(untouched, reinterpret_cast<Base*>(0x1234));
    Base* kept = new First;
    // After a refused Destroy the caller still owns the object, which is why the count stays at 1
    // until the matching factory frees it directly. The factory itself accepts null and reports
    // success.
    EXPECT_EQ(m_cAssemble.Destroy(99, kept), 1u);
    EXPECT_EQ(Base::live, 1);
    EXPECT_EQ(m_cFirst.Destroy(kept), 0u);
    EXPECT_EQ(m_cFirst.Destroy(nullptr), 0u);
}

TEST_F(FactoryAssembleTest, FullTableRefusesAndFreedSlotIsReusedFirst)
{
    // Ids 1000 to 1511 fill slots 0 to 511 in order, so slot n holds 1000 + n. The next
    // registration has no room and is refused.
    for (uint32_t id = 0; id < 512; ++id)
        ASSERT_EQ(m_cAssemble.Register(1000 + id, &m_cFirst), 0u);
    EXPECT_EQ(m_cAssemble.Register(5000, &m_cSecond), 1u);
    for (uint32_t slot = 0; slot < 512; ++slot)
        ASSERT_EQ(KeyAt(m_cAssemble, slot), 1000 + slot);

    // UnRegister matches by id or by factory: with a factory that no slot holds,
    // the id decides.
    ASSERT_EQ(m_cAssemble.UnRegister(1200, &m_cSecond), 0u);
    // Id 1200 sat in slot 1200 - 1000 = 200. GetEntry returns 1 for an empty slot, and callers
    // that only ask whether it is used may pass null for both outputs.
    EXPECT_EQ(m_cAssemble.GetEntry(200, nullptr, nullptr), 1u);
    // Slot 200 is now the only free one, so the new pair lands there; the table reuses gaps and
    // does not close them up.
    ASSERT_EQ(m_cAssemble.Register(5000, &m_cSecond), 0u);
    EXPECT_EQ(KeyAt(m_cAssemble, 200), 5000u);
    Base* object = nullptr;
    ASSERT_EQ(m_cAssemble.Create(5000, &object), 0u);
    EXPECT_EQ(object->Kind(), 2);
    delete object; // through the virtual destructor, as the command session does
}

TEST_F(FactoryAssembleTest, DuplicateIdsAndTheEitherEqualRule)
{
    ASSERT_EQ(m_cAssemble.Register(13, &m_cFirst), 0u);
    // Registering an id twice is accepted. The second pair waits in slot 1, hidden behind slot 0
    // until that one is freed.
    ASSERT_EQ(m_cAssemble.Register(13, &m_cSecond), 0u);
    Base* object = nullptr;
    ASSERT_EQ(m_cAssemble.Create(13, &object), 0u);
    EXPECT_EQ(object->Kind(), 1) << "the lower slot wins";
    m_cAssemble.Destroy(13, object);

    // The id matches slot 0 first, so slot 0 (the first factory's) goes.
    ASSERT_EQ(m_cAssemble.UnRegister(13, &m_cSecond), 0u);
    ASSERT_EQ(m_cAssemble.Create(13, &object), 0u);
    EXPECT_EQ(object->Kind(), 2);
    m_cAssemble.Destroy(13, object);

    // An unregistered id with a registered factory frees that factory's slot.
    ASSERT_EQ(m_cAssemble.Register(20, &m_cFirst), 0u);
    ASSERT_EQ(m_cAssemble.UnRegister(777, &m_cFirst), 0u);
    EXPECT_EQ(m_cAssemble.Create(20, &object), 1u);
    EXPECT_EQ(m_cAssemble.UnRegister(777, &m_cFirst), 1u);

    EXPECT_EQ(m_cAssemble.Register(30, nullptr), 1u) << "a null factory would match every lookup";
}

TEST_F(FactoryAssembleTest, ThrowingConstructorGivesNullAndLeaksNothing)
{
    Factory<Throwing> throwing;
    Factory<ThrowingInt> throwingInt;
    ASSERT_EQ(m_cAssemble.Register(1, &throwing), 0u);
    ASSERT_EQ(m_cAssemble.Register(2, &throwingInt), 0u);
    for (uint32_t id : {1u, 2u}) {
        // A non-null start value shows that Create itself writes the null. This differs from an
        // unknown id, where the output keeps its old value, so callers should rely on the result
        // and not on the pointer alone.
        Base* object = reinterpret_cast<Base*>(0x1234);
        EXPECT_EQ(m_cAssemble.Create(id, &object), 1u);
        EXPECT_EQ(object, nullptr);
    }
    // The leak checker of the sanitizer build reports any memory left behind.
}

namespace {

// Keeps the arguments of the latest call and returns a chosen result, so a test can tell what the
// processor passed on and whether the result of the process shows through.
struct RecordingProcess : IPacketProcess {
    explicit RecordingProcess(uint32_t result) : m_dwResult(result) {}
    uint32_t Process(ICommandSession* session, IPacketBase* packet) override
    {
        ++m_nCalls;
        m_pSession = session;
        m_pPacket = packet;
        return m_dwResult;
    }
    uint32_t m_dwResult;
    int m_nCalls = 0;
    ICommandSession* m_pSession = nullptr;
    IPacketBase* m_pPacket = nullptr;
};

// Returns failure every time, so a 0 from the processor cannot be this process's own result.
struct BinaryProcess : IBinaryPacketProcess {
    uint32_t Process(void* session, IBinaryPacketBase* packet) override
    {
        ++m_nCalls;
        return 1;
    }
    int m_nCalls = 0;
};

const std::string kProcessorFile = "client/src/src/packetprocessor.cpp";

} // namespace

TEST(PacketProcessor, DispatchesToTheRegisteredProcessWhateverItReturns)
{
    kit_test::LogCapture log;
    CPacketProcessor processor;
    RecordingProcess failing(1), fine(0);
    ASSERT_EQ(processor.Register(25, &failing), 0u);
    ASSERT_EQ(processor.Register(13, &fine), 0u);

    // The two addresses only serve as distinct pointer values. RecordingProcess stores them
    // without dereferencing, so no real session or packet is needed.
    int token = 0;
    auto* session = reinterpret_cast<ICommandSession*>(&token);
    auto* packet = reinterpret_cast<IPacketBase*>(&token + 1);
    EXPECT_EQ(processor.Process(25, session, packet), 0u) << "a process's failure is not reported";
    EXPECT_EQ(failing.m_nCalls, 1);
    EXPECT_EQ(failing.m_pSession, session);
    EXPECT_EQ(failing.m_pPacket, packet);
    EXPECT_EQ(fine.m_nCalls, 0);
    EXPECT_TRUE(log.Lines().empty());

    // Here 1 means that no process is registered for the id. That is the one case the processor
    // reports itself, with a single log line ending in the id.
    EXPECT_EQ(processor.Process(262, session, packet), 1u);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_TRUE(kit_test::MatchesWithLineNumber(
        log.Lines()[0], "[Velmarkit] " + kProcessorFile + " ZEP_NWCommunicationEngine::CPacketProcessor::Process ",
        " 262.\n"))
        << log.Lines()[0];
}

TEST(PacketProcessor, RegistrationLimitsAndUnRegisterLogs)
{
    kit_test::LogCapture log;
    CPacketProcessor processor;
    RecordingProcess process(0), other(0);
    // All 512 slots share one process under different ids, which sets up the matching by process
    // further down.
    for (uint32_t id = 0; id < 512; ++id)
        ASSERT_EQ(processor.Register(id, &process), 0u);
    EXPECT_EQ(processor.Register(600, &other), 1u);
    EXPECT_EQ(log.Count({"CPacketProcessor::Register", "Failed."}), 1u);

    // Every slot holds the same process, so any UnRegister with it frees slot 0.
    ASSERT_EQ(processor.UnRegister(300, &process), 0u);
    EXPECT_EQ(processor.GetEntry(0, nullptr, nullptr), 1u);
    ASSERT_EQ(processor.Register(600, &other), 0u);
    uint32_t id = 0;
    IPacketProcess* found = nullptr;
    // The new pair must be in slot 0, not at 300: the unregistration above freed the first slot
    // that matched by process, although the id it was given lives in slot 300.
    ASSERT_EQ(processor.GetEntry(0, &id, &found), 0u);
    EXPECT_EQ(id, 600u);
    EXPECT_EQ(found, &other);

    // Initialize empties the table: afterwards neither id 13 nor id 600 can be found, though both
    // were registered before it.
    EXPECT_EQ(processor.Initialize(), 0u);
    log.Clear();
    EXPECT_EQ(processor.UnRegister(13, &process), 1u);
    EXPECT_EQ(log.Count({"CPacketProcessor::UnRegister", " 13.\n"}), 1u);
    EXPECT_EQ(processor.Process(600, nullptr, nullptr), 1u);
}

TEST(BinaryPacketProcessor, SameTableWithAFailureLineOnUnRegister)
{
    kit_test::LogCapture log;
    CBinaryPacketProcessor processor;
    BinaryProcess process;
    ASSERT_EQ(processor.Register(348, &process), 0u);
    // Null arguments are passed straight on, which works because BinaryProcess does not use them.
    // The 0 says that a process was found, not that it succeeded.
    EXPECT_EQ(processor.Process(348, nullptr, nullptr), 0u);
    EXPECT_EQ(process.m_nCalls, 1);
    EXPECT_EQ(processor.Process(347, nullptr, nullptr), 1u);
    EXPECT_EQ(log.Count({"CBinaryPacketProcessor::Process", " 347.\n"}), 1u);

    ASSERT_EQ(processor.UnRegister(348, &process), 0u);
    EXPECT_EQ(processor.UnRegister(348, &process), 1u);
    // Unlike CPacketProcessor, whose line for a failed UnRegister ends in the id, this class is
    // expected to log "Failed.".
    EXPECT_EQ(log.Count({"CBinaryPacketProcessor::UnRegister", "Failed."}), 1u);
}

// The media and discovery families share the template: a depict and a datagram are
// created by id and freed through their bases' virtual destructors.
namespace {

// The test only creates and frees this object, so Serialize needs no content and just reports 0.
struct TestDepict : ZEP_NWCommunicationEngine::IMediaPacketBase {
    uint32_t Serialize(ZEP_SerializeObject::CSerializeBinary& archive) override { return 0; }
};
struct TestDatagram : ZEP_NWCommunicationEngine::IBinaryPacketBase {
    // The factory creates objects without arguments, so the class passes its id to the base
    // itself. The id in the object and the id it is registered under are separate and have to be
    // kept equal by hand.
    explicit TestDatagram() : IBinaryPacketBase(348) {}
};

} // namespace

TEST(MediaAndBinaryAssembles, CreateThroughTheirFamilyBase)
{
    CMediaPacketFactoryAssemble media;
    TMediaPacketFactory<TestDepict> depictFactory;
    ASSERT_EQ(media.Register(2, &depictFactory), 0u);
    IMediaPacketBase* depict = nullptr;
    ASSERT_EQ(media.Create(2, &depict), 0u);
    // The cast proves the real class behind the base pointer. It also fails for a null pointer, so
    // no separate null check is needed.
    EXPECT_NE(dynamic_cast<TestDepict*>(depict), nullptr);
    EXPECT_EQ(media.Destroy(2, depict), 0u);
    EXPECT_EQ(media.Create(3, &depict), 1u);

    CBinaryPacketFactoryAssemble binary;
    TBinaryPacketFactory<TestDatagram> datagramFactory;
    ASSERT_EQ(binary.Register(348, &datagramFactory), 0u);
    IBinaryPacketBase* datagram = nullptr;
    ASSERT_EQ(binary.Create(348, &datagram), 0u);
    uint32_t typeId = 0;
    datagram->GetTypeID(&typeId);
    EXPECT_EQ(typeId, 348u);
    // Freed with delete instead of through the assemble, which needs both the virtual destructor
    // of the base and an object made with plain new.
    delete datagram;
}
