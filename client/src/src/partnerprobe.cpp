/*
 * Opens one UDP socket, multicast or broadcast, sends probe datagrams through it and routes what
 * comes back to host callbacks or to a request that waits. The create calls meet in CreateAny,
 * which starts a thread that runs RunTask and hands each accepted datagram to HandleDatagram.
 * Sweeps and plain sets return once the sending is done, while Exchange sends a credentialed
 * request and blocks until an answer with the same key, a timeout or a stop. The create lock
 * orders start and stop, the send lock guards the send buffer, and the callback lock guards the
 * host pointers; m_bState tells them all whether the instance runs.
 */
#include "partnerprobe.h"

#include <arpa/inet.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <set>

#include "attributeproxy.h"
#include "kestrionservice.h"
#include "socketfacade.h"
#include "trace.h"
#include "utility.h"

namespace ZEP_ApplicationLayer {

using ZEP_NWCommunicationEngine::IBinaryPacketBase;
using namespace ZEP_NWPartnerProbe;

namespace {

// The group in host order.
constexpr uint32_t kGroupAddress = 0xEFEFEF33u;
// All ones, so the value is the same in either byte order.
constexpr uint32_t kBroadcastAddress = 0xFFFFFFFFu;

// RunTask sets this and nothing clears it. It belongs to the thread and not to an instance, so a
// host callback on one instance's receive thread is refused when it tries to create or destroy the
// other instance too.
thread_local bool t_bReceiveThread = false;

// Serials of the requests that wait on any instance: an answer is offered to both search
// instances, so a serial is unique across them.
std::mutex g_SerialLock;
// The set is built on first use, so it exists even when another file's static initialiser gets
// here first. Callers hold g_SerialLock while they use the reference.
std::set<uint32_t>& SerialsInUse()
{
    static std::set<uint32_t> serials;
    return serials;
}

// Gives a serial back for reuse. Erasing one that is not in the set changes nothing.
void ReleaseSerial(uint32_t dwSerial)
{
    std::lock_guard<std::mutex> lock(g_SerialLock);
    SerialsInUse().erase(dwSerial);
}

// The request datagram of a block's codes, or null for a minor code out of range.
std::unique_ptr<IPacketProbeConfig> MakeConfigRequest(uint8_t byMajor, uint8_t byMinor)
{
    IPacketProbeConfig* packet = nullptr;
    // Any major code other than the get code yields a set packet, so callers check the major code
    // before they come here.
    const bool get = byMajor == KESTRION_PROBE_GET;
    switch (byMinor) {
    case KESTRION_PROBE_BASE_NETWORK:
        // The cast gives both arms of the conditional one common pointer type; the two packet
        // classes have no implicit conversion to each other.
        packet = get ? static_cast<IPacketProbeConfig*>(new (std::nothrow) CPacketProbeGetBaseNetConfig())
                     : new (std::nothrow) CPacketProbeSetBaseNetConfig();
        break;
    case KESTRION_PROBE_WLAN_CONNECTION:
        packet = get ? static_cast<IPacketProbeConfig*>(new (std::nothrow) CPacketProbeGetWlanConnectionConfig())
                     : new (std::nothrow) CPacketProbeSetWlanConnectionConfig();
        break;
    case KESTRION_PROBE_WLAN_AP_LIST:
        packet = get ? static_cast<IPacketProbeConfig*>(new (std::nothrow) CPacketProbeGetWlanAPListConfig())
                     : new (std::nothrow) CPacketProbeSetWlanAPListConfig();
        break;
    // The pointer stays null here, and a failed nothrow allocation gives null as well. Callers
    // answer both with the same error.
    default:
        break;
    }
    return std::unique_ptr<IPacketProbeConfig>(packet);
}

} // namespace

// State 0 means not created, and the invalid handle turns CloseSocket into a no-op. The locks are
// made here and not in CreateAny, so they outlive each create and destroy cycle of the object.
CPartnerProbe::CPartnerProbe()
    : m_bState(0), m_bMulticast(0), m_adwLocalAddress(), m_dwLocalAddressCount(0),
      m_dwSocket(ZEP_System::INVALID_SOCKET_HANDLE), m_dwSendUsed(0), m_dwReceiveUsed(0), m_cbDeviceProbe(nullptr), m_cbDeviceProbeV2(nullptr),
      m_cbDeviceProbeV3(nullptr), m_pUserData(nullptr), m_cbDeviceNotifyOnline(nullptr)
{
    m_CreateLock.create();
    m_SendLock.create();
    m_CallbackLock.create();
}

// A running instance is stopped first, because Destroy takes all three locks that are torn down
// here.
CPartnerProbe::~CPartnerProbe()
{
    if (m_bState.load() != 0)
        Destroy();
    m_CallbackLock.destroy();
    m_SendLock.destroy();
    m_CreateLock.destroy();
}

bool CPartnerProbe::OnReceiveThread()
{
    return t_bReceiveThread;
}

// The four create calls differ in the callback kind. The function pointer travels as void* and
// CreateAny casts it back by that kind, so kind and pointer type have to match.
uint32_t CPartnerProbe::Create(const char* pszGroup, uint16_t wPort, uint8_t byMulticast, DeviceProbeCallback callback)
{
    return CreateAny(pszGroup, wPort, byMulticast, CALLBACK_V1, reinterpret_cast<void*>(callback), nullptr);
}

uint32_t CPartnerProbe::CreateV2(const char* pszGroup, uint16_t wPort, uint8_t byMulticast,
                                 DeviceProbeCallbackV2 callback)
{
    return CreateAny(pszGroup, wPort, byMulticast, CALLBACK_V2, reinterpret_cast<void*>(callback), nullptr);
}

// The user pointer is handed back with each V3 callback. This kind receives both record versions,
// told apart by a leading number: 0 from NotifyDeviceConfig and 1 from NotifyDeviceConfigV2.
uint32_t CPartnerProbe::CreateV3(const char* pszGroup, uint16_t wPort, uint8_t byMulticast,
                                 DeviceProbeCallbackV3 callback, void* pUserData)
{
    return CreateAny(pszGroup, wPort, byMulticast, CALLBACK_V3, reinterpret_cast<void*>(callback), pUserData);
}

uint32_t CPartnerProbe::CreateV4(const char* pszGroup, uint16_t wPort, uint8_t byMulticast,
                                 DeviceNotifyOnlineCallback callback)
{
    return CreateAny(pszGroup, wPort, byMulticast, CALLBACK_ONLINE, reinterpret_cast<void*>(callback), nullptr);
}

// Returns 0 when the instance runs, 13 when it already did, and 1 for any other failure. Resources
// come up in the order socket, callback, buffers, request table, packet tables, thread, and a
// failure on the way releases what was made before it.
uint32_t CPartnerProbe::CreateAny(const char* pszGroup, uint16_t wPort, uint8_t byMulticast, eCallbackKind kind,
                                  void* pfn, void* pUserData)
{
    if (OnReceiveThread()) {
        // A stop of this instance holds the create lock while it joins the receive thread.
        KST_FAILED();
        return 1;
    }
    ZEP_System::CGuard create(&m_CreateLock);
    if (m_bState.load() != 0) {
        KST_FAILED();
        return 13;
    }
    // A failed address lookup is logged and creation goes on. With a count of 0, IsForeignAddress
    // finds no match and lets every sender through, this host included.
    ZEP_System::CSocketFacade facade;
    std::memset(m_adwLocalAddress, 0, sizeof m_adwLocalAddress);
    m_dwLocalAddressCount = 0;
    if (facade.GetLocalAddress(m_adwLocalAddress, &m_dwLocalAddressCount) != 0)
        KST_FAILED();
    // Reduced to 0 or 1 because the value is also sent as the flag word of the datagram, and
    // CheckFlag on the decoding side accepts no other number. A caller's 5 becomes 1.
    m_bMulticast = byMulticast != 0 ? 1 : 0;

    // The handle goes into a local first, so m_dwSocket stays invalid when opening fails.
    uint32_t dwSocket = ZEP_System::INVALID_SOCKET_HANDLE;
    // A null group selects the built-in one. In broadcast mode the group argument is not looked
    // at.
    const uint32_t opened = m_bMulticast != 0
                                ? facade.Multicast(&dwSocket, m_adwLocalAddress, m_dwLocalAddressCount,
                                                   pszGroup != nullptr ? pszGroup : kGroup, wPort)
                                : facade.Broadcast(&dwSocket, nullptr, wPort);
    if (opened != 0) {
        KST_FAILED();
        return 1;
    }
    m_dwSocket = dwSocket;
    m_Render.SetFactoryAssemble(&m_FactoryAssemble);
    {
        // The notify methods read these pointers under the same lock, so they see a pointer and
        // its user data as a pair.
        ZEP_System::CGuard callbacks(&m_CallbackLock);
        switch (kind) {
        case CALLBACK_V1:
            m_cbDeviceProbe = reinterpret_cast<DeviceProbeCallback>(pfn);
            break;
        case CALLBACK_V2:
            m_cbDeviceProbeV2 = reinterpret_cast<DeviceProbeCallbackV2>(pfn);
            break;
        case CALLBACK_V3:
            m_cbDeviceProbeV3 = reinterpret_cast<DeviceProbeCallbackV3>(pfn);
            m_pUserData = pUserData;
            break;
        case CALLBACK_ONLINE:
            m_cbDeviceNotifyOnline = reinterpret_cast<DeviceNotifyOnlineCallback>(pfn);
            ZEP_System::Trace("m_bState = %d,m_cbDeviceNotifyOnline = %p\n", static_cast<int>(m_bState.load()), pfn);
            break;
        }
    }

    // The chain stops at the first failure. The request table comes last, so when this branch is
    // taken it did not come up and has nothing to release here.
    if (m_SendBuffer.Create(kBufferSize) != 0 || m_ReceiveBuffer.Create(kBufferSize) != 0 ||
        m_Requests.Create() != 0) {
        m_SendBuffer.Destroy();
        m_ReceiveBuffer.Destroy();
        CloseSocket();
        Reset();
        KST_FAILED();
        return 1;
    }
    // Both buffers are zeroed whole once. From here on SendPacket and RunTask clear just the bytes
    // that the previous datagram used, which is enough only because of this start.
    std::memset(m_SendBuffer.GetBuffer(), 0, m_SendBuffer.GetBufferSize());
    m_dwSendUsed = 0;
    std::memset(m_ReceiveBuffer.GetBuffer(), 0, m_ReceiveBuffer.GetBufferSize());
    m_dwReceiveUsed = 0;
    RegisterPackets();
    // The state has to be 1 before the thread starts, since RunTask returns 1 at once while it is
    // 0.
    m_bState.store(1);
    if (m_Thread.Start(this) != 0) {
        // No receive thread exists on this path, so the table, socket and buffers can go without a
        // join.
        m_bState.store(0);
        m_Requests.Destroy();
        CloseSocket();
        UnregisterPackets();
        m_SendBuffer.Destroy();
        m_ReceiveBuffer.Destroy();
        Reset();
        KST_FAILED();
        return 1;
    }
    return 0;
}

// Returns 0 after a full stop, 1 on a receive thread, which would otherwise wait for itself in the
// join, and 4 when the instance is not created. The create lock is held throughout, so a create
// that runs in parallel waits and then starts from a stopped instance.
uint32_t CPartnerProbe::Destroy()
{
    if (OnReceiveThread()) {
        KST_FAILED();
        return 1;
    }
    ZEP_System::CGuard create(&m_CreateLock);
    if (m_bState.load() == 0) {
        KST_FAILED();
        return 4;
    }
    // The receive loop and every sweep stop at their next turn; waiting requests wake
    // without an answer and leave; shutting the socket down wakes the receive.
    m_bState.store(0);
    m_Requests.CancelAll();
    ZEP_System::CSocketFacade().Shutdown(m_dwSocket);
    // The thread is joined before the socket and buffers go, because RunTask uses both without
    // taking the send lock.
    m_Thread.Stop();
    {
        // No sweep, set or request is inside the send path any more once this is held.
        ZEP_System::CGuard send(&m_SendLock);
        CloseSocket();
        m_Requests.Destroy();
        // The buffer still holds the last datagram. explicit_bzero is used because a plain memset
        // right before the memory is released may be optimised away.
        explicit_bzero(m_SendBuffer.GetBuffer(), m_SendBuffer.GetBufferSize());
        m_SendBuffer.Destroy();
        m_ReceiveBuffer.Destroy();
    }
    {
        ZEP_System::CGuard callbacks(&m_CallbackLock);
        Reset();
    }
    // The tables are emptied after the join, when no HandleDatagram of this instance can look a
    // type up any more.
    UnregisterPackets();
    return 0;
}

void CPartnerProbe::Reset()
{
    m_cbDeviceProbe = nullptr;
    m_cbDeviceProbeV2 = nullptr;
    m_cbDeviceProbeV3 = nullptr;
    m_pUserData = nullptr;
}

// Resets the handle after closing, so a second call returns early and does not close a number the
// system may have given to someone else.
void CPartnerProbe::CloseSocket()
{
    if (m_dwSocket == ZEP_System::INVALID_SOCKET_HANDLE)
        return;
    ZEP_System::CSocketFacade().Close(m_dwSocket, m_bMulticast != 0 ? kGroup : nullptr);
    m_dwSocket = ZEP_System::INVALID_SOCKET_HANDLE;
}

// Each packet type goes into two tables under the same type number: the factory that builds the
// object and the processor that acts on it. HandleDatagram needs both.
void CPartnerProbe::RegisterPackets()
{
    for (uint32_t i = 0; i < CPartnerProbePackets::kCount; ++i)
        m_FactoryAssemble.Register(m_Packets.At(i).dwType, m_Packets.At(i).pFactory);
    for (uint32_t i = 0; i < CPartnerProbePackets::kCount; ++i)
        m_Processor.Register(m_Packets.At(i).dwType, m_Packets.At(i).pProcess);
}

// Mirrors RegisterPackets with the same type and pointer pairs, so the next create registers into
// tables without leftovers from this one.
void CPartnerProbe::UnregisterPackets()
{
    for (uint32_t i = 0; i < CPartnerProbePackets::kCount; ++i)
        m_FactoryAssemble.UnRegister(m_Packets.At(i).dwType, m_Packets.At(i).pFactory);
    for (uint32_t i = 0; i < CPartnerProbePackets::kCount; ++i)
        m_Processor.UnRegister(m_Packets.At(i).dwType, m_Packets.At(i).pProcess);
}

// ---- sending ---------------------------------------------------------------------------

uint32_t CPartnerProbe::SendPacket(uint32_t dwMulticastFlag, uint16_t wPort, IBinaryPacketBase* pPacket)
{
    // SweepCreated, the targeted set and Exchange hold this lock already when they get here, so it
    // has to be a lock that its own thread can take again.
    ZEP_System::CGuard send(&m_SendLock);
    uint8_t* buffer = m_SendBuffer.GetBuffer();
    if (buffer == nullptr) {
        KST_FAILED();
        return 1;
    }
    // Every byte past the last datagram is still zero: clearing what it used clears all.
    std::memset(buffer, 0, m_dwSendUsed);
    uint32_t dwLength = 0;
    const uint32_t encoded = EncodeDatagram(dwMulticastFlag, pPacket, buffer, m_SendBuffer.GetBufferSize(), &dwLength);
    // After a failed encoding it is unknown how far the encoder wrote, so the whole buffer counts
    // as used. After a datagram of 107 bytes the next call clears 107 bytes, after a failure all
    // of them.
    m_dwSendUsed = encoded == 0 ? dwLength : m_SendBuffer.GetBufferSize();
    if (encoded != 0) {
        KST_FAILED();
        return 1;
    }
    ZEP_System::CSocketFacade facade;
    // The broadcast form passes no address list; the multicast form passes the local addresses
    // that CreateAny collected.
    const uint32_t sent = dwMulticastFlag == 0
                              ? facade.SendTo(m_dwSocket, buffer, dwLength, kBroadcastAddress, wPort, nullptr, 0)
                              : facade.SendTo(m_dwSocket, buffer, dwLength, kGroupAddress, wPort, m_adwLocalAddress,
                                              m_dwLocalAddressCount);
    if (sent != 0) {
        KST_FAILED();
        return 1;
    }
    return 0;
}

// In multicast mode one datagram goes to the fixed group port and the range is ignored. In
// broadcast mode each port from first to last, both included, gets one: 9000 to 9002 sends three.
// A null range, or a first above last, sends nothing.
uint32_t CPartnerProbe::Sweep(const tagProbePortRange* pRange, IBinaryPacketBase* pPacket)
{
    // Send failures are logged by SendPacket; the sweep goes on and succeeds.
    if (m_bMulticast != 0) {
        SendPacket(1, kGroupPort, pPacket);
        return 0;
    }
    if (pRange == nullptr)
        return 0;
    // 32 bits, so that a range that ends at 65535 ends; a stop ends the sweep early.
    for (uint32_t port = pRange->first; port <= pRange->last && m_bState.load() != 0; ++port)
        SendPacket(0, static_cast<uint16_t>(port), pPacket);
    return 0;
}

// dwNotCreated is the code the calling method uses for an instance that does not run: 4 for the
// two queries, 2 for the set. The first check answers without waiting for the send lock, which an
// exchange may hold for its whole timeout.
uint32_t CPartnerProbe::SweepCreated(const tagProbePortRange* pRange, IBinaryPacketBase* pPacket,
                                     uint32_t dwNotCreated)
{
    if (m_bState.load() == 0) {
        KST_FAILED();
        return dwNotCreated;
    }
    ZEP_System::CGuard send(&m_SendLock);
    // Destroy may have run while this thread waited for the lock, so the state is looked at again
    // before the send path is used.
    if (m_bState.load() == 0) {
        KST_FAILED();
        return dwNotCreated;
    }
    return Sweep(pRange, pPacket);
}

// Sends the question and returns; answers arrive later on the receive thread. A result of 0 says
// that the instance was running, not that a datagram left or a device replied.
uint32_t CPartnerProbe::GetDeviceConfig(const tagProbePortRange* pRange)
{
    CPacketPartnerProbeRequestConfig request;
    return SweepCreated(pRange, &request, 4);
}

uint32_t CPartnerProbe::GetDeviceConfigV2(const tagProbePortRange* pRange)
{
    CPacketPartnerProbeRequestConfigV2 request;
    return SweepCreated(pRange, &request, 4);
}

// Addresses one device by its MAC and reports a failed send with 1, unlike the sweeping form. In
// multicast mode the caller's port is used here, where a sweep uses the fixed group port.
uint32_t CPartnerProbe::SetDeviceConfig(const uint8_t* pbyMac, uint16_t wPort, const tagProbeDeviceConfig* pRecord)
{
    if (m_bState.load() == 0 || pbyMac == nullptr || pRecord == nullptr) {
        KST_FAILED();
        return 4;
    }
    ZEP_System::CGuard send(&m_SendLock);
    // Checked again for the same reason as in SweepCreated: the wait for the lock may have spanned
    // a stop.
    if (m_bState.load() == 0) {
        KST_FAILED();
        return 4;
    }
    CPacketPartnerProbeSetConfig set;
    std::memcpy(set.m_abyTarget, pbyMac, sizeof set.m_abyTarget);
    std::memcpy(&set.m_Record, pRecord, sizeof set.m_Record);
    return SendPacket(m_bMulticast, wPort, &set);
}

uint32_t CPartnerProbe::SetDeviceConfig(const tagProbePortRange* pRange, const tagProbeDeviceConfig* pRecord)
{
    if (pRecord == nullptr) {
        KST_FAILED();
        return 2;
    }
    CPacketPartnerProbeSetConfig set;
    // All ones, the broadcast MAC, stands where the other form puts the MAC of one device.
    std::memset(set.m_abyTarget, 0xFF, sizeof set.m_abyTarget);
    std::memcpy(&set.m_Record, pRecord, sizeof set.m_Record);
    return SweepCreated(pRange, &set, 2);
}

// ---- get and set of network records ------------------------------------------------------

uint32_t CPartnerProbe::NewSerial()
{
    // Held over the draw, the fallback counter and the insertion, so two threads cannot reserve
    // the same number.
    std::lock_guard<std::mutex> lock(g_SerialLock);
    static uint32_t s_dwFallback = 0;
    for (uint32_t attempt = 0;; ++attempt) {
        uint32_t serial = 0;
        ssize_t got = ::getrandom(&serial, sizeof serial, 0);
        // A short or interrupted read is tried again; an interruption is not logged because it is
        // no fault of the random source.
        if (got != static_cast<ssize_t>(sizeof serial)) {
            if (got < 0 && errno != EINTR)
                KST_SYSERR(errno);
            // The turns 0 to 15 retry a failed read. From turn 16 on the counter supplies 1, 2, 3
            // and so on, and a number still in use costs just one more turn.
            if (attempt < 16)
                continue;
            serial = ++s_dwFallback; // no random source: still unique among the waiting ones
        }
        // Zero is not handed out. The insertion fails for a serial that another request holds, and
        // the loop then draws again.
        if (serial != 0 && SerialsInUse().insert(serial).second)
            return serial;
    }
}

// Registers the key, sends, and waits for PartnerProbeNotify to deliver the answer into pAnswer.
// Returns 1 when the request could not be set up or sent, otherwise what the wait returned. From
// the successful Add on, each way out removes the entry.
uint32_t CPartnerProbe::Call(const tagProbeEventIndex* pKey, uint16_t wPort, IBinaryPacketBase* pRequest,
                             tagProbeEventParameter* pAnswer, uint32_t dwTimeout)
{
    if (pKey == nullptr || pRequest == nullptr || pAnswer == nullptr) {
        KST_FAILED();
        return 1;
    }
    // A timeout of 0 stands for the configured discovery timeout, which is written into the local
    // copy of the parameter.
    if (dwTimeout == 0 &&
        ZEP_Attribute::GetAttributeProxy().Get(ZEP_Attribute::eAttributeDiscoveryTimeout, &dwTimeout) != 0) {
        KST_FAILED();
        return 1;
    }
    const CProbeEventIndex key(*pKey);
    // The entry goes in before the datagram goes out, since a fast device could answer on the
    // receive thread before this thread reaches the wait.
    if (m_Requests.Add(key) != 0) {
        KST_FAILED();
        return 1;
    }
    // A destroy that began before the entry was added has woken the others already.
    if (m_bState.load() == 0 || SendPacket(m_bMulticast, wPort, pRequest) != 0) {
        m_Requests.Remove(key);
        KST_FAILED();
        return 1;
    }
    const uint32_t waited = m_Requests.Wait(key, *pAnswer, dwTimeout);
    m_Requests.Remove(key);
    if (waited != 0) {
        ZEP_System::Trace("[Velmarkit] %s %s %d wait cmd:%d %d serial:%d failed.\n", __FILE__, KST_FUNC, __LINE__,
                          pKey->byMajor, pKey->byMinor, static_cast<int>(pKey->dwSerial));
        return waited;
    }
    return 0;
}

// Matches an answer to its request by MAC, major code, minor code and serial together. A stopped
// instance answers 1; otherwise the request table's own result is passed on.
uint32_t CPartnerProbe::PartnerProbeNotify(const tagProbeEventIndex* pKey, const tagProbeEventParameter* pParameter)
{
    if (pKey == nullptr || pParameter == nullptr || m_bState.load() == 0)
        return 1;
    ZEP_System::Trace("[Velmarkit] %s %s %d cmd:%d %d serial:%d.\n", __FILE__, KST_FUNC, __LINE__, pKey->byMajor,
                      pKey->byMinor, static_cast<int>(pKey->dwSerial));
    return m_Requests.Notify(CProbeEventIndex(*pKey), *pParameter);
}

// Runs one credentialed request from filling in the packet to wiping it. Returns 2 when the
// instance is not running, the local error when preparing or waiting fails, and otherwise the
// result code the device put into its answer, 0 for success. Sweeps and other exchanges on this
// instance wait until it is over.
uint32_t CPartnerProbe::Exchange(const uint8_t* pbyMac, uint16_t wPort, const tagProbeUserAuth* pAuth,
                                 uint8_t byMajor, uint8_t byMinor, IPacketProbeConfig* pRequest,
                                 tagProbeEventParameter* pAnswer, uint32_t dwTimeout)
{
    // Held for the whole exchange, the wait included.
    ZEP_System::CGuard send(&m_SendLock);
    if (m_bState.load() == 0) {
        KST_FAILED();
        return 2;
    }
    std::memcpy(pRequest->m_Extend.m_abyMac, pbyMac, 6);
    // From here to ReleaseSerial there is no early return, so the reserved serial is given back on
    // failure too.
    pRequest->m_Extend.m_dwSerial = NewSerial();
    pRequest->m_UserAuth.SetUser(pAuth->user);
    std::memcpy(pRequest->m_UserAuth.m_adwWords, pAuth->words, sizeof pAuth->words);
    uint32_t result = pRequest->m_UserAuth.SetPassword(pAuth->password);
    // A failed digest skips the call but still runs through the cleanup below.
    if (result == 0) {
        tagProbeEventIndex key;
        std::memcpy(key.abyMac, pbyMac, 6);
        key.byMajor = byMajor;
        key.byMinor = byMinor;
        key.dwSerial = pRequest->m_Extend.m_dwSerial;
        result = Call(&key, wPort, pRequest, pAnswer, dwTimeout);
    }
    // Released after Call has removed its entry. Any earlier, another thread could draw the same
    // serial while the old key still waits.
    ReleaseSerial(pRequest->m_Extend.m_dwSerial);
    // The digest is as good as the password: neither the request nor the buffer keeps it.
    pRequest->m_UserAuth.Wipe();
    // The send lock is still held, so Destroy cannot have freed the buffer. Wiping it whole also
    // keeps SendPacket's rule that unused bytes are zero.
    explicit_bzero(m_SendBuffer.GetBuffer(), m_SendBuffer.GetBufferSize());
    if (result != 0) {
        KST_FAILED();
        return result;
    }
    if (pAnswer->dwResult != 0) {
        KST_TRACE_U32(pAnswer->dwResult);
        return pAnswer->dwResult;
    }
    return 0;
}

// Reads one network record. The caller sets major and minor in the block; length and payload are
// filled on success and left alone on failure. Returns 2 when the instance is not running, 1 for
// bad arguments or no memory, otherwise the result of Exchange.
uint32_t CPartnerProbe::GetDeviceConfig(const uint8_t* pbyMac, uint16_t wPort, const tagProbeUserAuth* pAuth,
                                        tagProbeConfigBlock* pBlock)
{
    if (m_bState.load() == 0) {
        KST_FAILED();
        return 2;
    }
    if (pbyMac == nullptr || pAuth == nullptr || pBlock == nullptr || pBlock->major != KESTRION_PROBE_GET) {
        KST_FAILED();
        return 1;
    }
    std::unique_ptr<IPacketProbeConfig> request = MakeConfigRequest(pBlock->major, pBlock->minor);
    std::unique_ptr<tagProbeEventParameter> answer(new (std::nothrow) tagProbeEventParameter());
    if (!request || !answer) {
        KST_FAILED();
        return 1;
    }
    // The last argument of 0 makes Call take the configured timeout.
    const uint32_t result =
        Exchange(pbyMac, wPort, pAuth, pBlock->major, pBlock->minor, request.get(), answer.get(), 0);
    if (result == 0) {
        pBlock->length = answer->wLength;
        std::memcpy(pBlock->payload, answer->abyPayload, answer->wLength);
    }
    // Wiped after failure too, before the memory goes back to the heap.
    explicit_bzero(answer.get(), sizeof *answer);
    return result;
}

// Writes one network record. The payload has to hold at least a whole record; extra bytes are
// ignored. For a record of 100 bytes, a length of 120 copies 100 and a length of 99 returns 1.
uint32_t CPartnerProbe::SetDeviceConfig(const uint8_t* pbyMac, uint16_t wPort, const tagProbeUserAuth* pAuth,
                                        const tagProbeConfigBlock* pBlock)
{
    if (m_bState.load() == 0) {
        KST_FAILED();
        return 2;
    }
    if (pbyMac == nullptr || pAuth == nullptr || pBlock == nullptr || pBlock->major != KESTRION_PROBE_SET) {
        KST_FAILED();
        return 1;
    }
    std::unique_ptr<IPacketProbeConfig> request = MakeConfigRequest(pBlock->major, pBlock->minor);
    std::unique_ptr<tagProbeEventParameter> answer(new (std::nothrow) tagProbeEventParameter());
    if (!request || !answer || pBlock->length < request->RecordSize()) {
        KST_FAILED();
        return 1;
    }
    std::memcpy(request->RecordData(), pBlock->payload, request->RecordSize());
    // The serializer would cut a larger count down to the limit and send a shortened list. Here
    // the caller gets an error for 11 entries, and nothing is sent.
    if (pBlock->minor == KESTRION_PROBE_WLAN_AP_LIST &&
        static_cast<const tagProbeWlanAPListRecord*>(request->RecordData())->count > kMaxAPEntries) {
        KST_FAILED();
        return 1;
    }
    const uint32_t result =
        Exchange(pbyMac, wPort, pAuth, pBlock->major, pBlock->minor, request.get(), answer.get(), kSetTimeout);
    // The record is wiped whether or not the exchange worked, because the packet is freed at the
    // end of this method.
    explicit_bzero(request->RecordData(), request->RecordSize());
    explicit_bzero(answer.get(), sizeof *answer);
    return result;
}

// ---- receiving ---------------------------------------------------------------------------

uint32_t CPartnerProbe::IsForeignAddress(uint32_t dwAddress) const
{
    // The local list is in network order and the sender's address in host order, hence the
    // conversion. Returns 0 for an address of this host and 1 for any other; at most 32 entries
    // are compared.
    const uint32_t network = htonl(dwAddress);
    for (uint32_t i = 0; i < m_dwLocalAddressCount && i < 32; ++i) {
        if (m_adwLocalAddress[i] == network)
            return 0;
    }
    return 1;
}

// Handles at most one datagram per call. Returns 1 when the instance has stopped or has no socket
// or buffer, and 0 otherwise, receive errors and bad datagrams included, so one faulty packet does
// not end reception.
uint32_t CPartnerProbe::RunTask()
{
    t_bReceiveThread = true;
    if (m_bState.load() == 0)
        return 1;
    uint8_t* buffer = m_ReceiveBuffer.GetBuffer();
    if (m_dwSocket == ZEP_System::INVALID_SOCKET_HANDLE || buffer == nullptr) {
        KST_FAILED();
        return 1;
    }
    // Cleared before every datagram: what the last one wrote is all that is not zero.
    std::memset(buffer, 0, m_dwReceiveUsed);
    // Goes in as the room in the buffer and is then used as the size of the datagram.
    uint32_t dwLength = kBufferSize;
    uint32_t dwAddress = 0;
    uint32_t dwPort = 0;
    ZEP_System::CSocketFacade facade;
    const uint32_t received = facade.ReceiveFrom(m_dwSocket, buffer, &dwLength, &dwAddress, &dwPort);
    // A failed receive leaves the written length unknown, so the next turn clears the whole
    // buffer.
    m_dwReceiveUsed = received == 0 ? dwLength : kBufferSize;
    if (received != 0 || dwLength == 0) {
        // The shutdown in Destroy also ends the receive this way, and state 0 tells that case from
        // a real error. For a real error the pause below keeps a socket that fails repeatedly from
        // spinning the thread.
        if (m_bState.load() == 0)
            return 1;
        KST_FAILED();
        ZEP_System::CUtility::Sleep(10);
        return 0;
    }
    // Broadcast and multicast can bring this host's own probes back, and they are dropped here.
    if (IsForeignAddress(dwAddress) == 0) {
        KST_FAILED();
        return 0;
    }
    uint32_t dwType = 0;
    const uint32_t handled = HandleDatagram(buffer, dwLength, &dwType);
    if (handled == 1) {
        KST_FAILED();
        ZEP_System::CUtility::Sleep(10);
    } else if (handled == 2) {
        // An unknown type is traced without a pause, as other devices may share the port.
        KST_TRACE_U32(dwType);
    }
    return 0;
}

// Returns 0 when a packet was built and processed, 1 for an unusable header and 2 for a type
// without a factory. In the last case pdwType already holds the type, which RunTask traces.
uint32_t CPartnerProbe::HandleDatagram(const uint8_t* pData, uint32_t dwLength, uint32_t* pdwType)
{
    uint32_t dwFlag = 0;
    uint32_t dwBound = 0;
    if (DecodeHeader(pData, dwLength, &dwFlag, pdwType, &dwBound) != 0)
        return 1;
    const uint32_t dwType = *pdwType;
    // A body of length 0 reads nothing: every field keeps zero.
    IBinaryPacketBase* packet = nullptr;
    if (m_FactoryAssemble.Create(dwType, &packet) != 0 || packet == nullptr)
        return 2;
    DecodeBody(packet, pData + kWireHeader, dwBound);
    m_Processor.Process(dwType, nullptr, packet);
    // The packet lives until its processor returns and goes back to the factory that made it.
    m_FactoryAssemble.Destroy(dwType, packet);
    return 0;
}

// The lock stays held while the host code runs, so callbacks of one instance do not overlap. The
// state is read again before the second call because the host may stop the instance during the
// first.
uint32_t CPartnerProbe::NotifyDeviceConfig(const tagProbeDeviceConfig* pRecord)
{
    ZEP_System::CGuard callbacks(&m_CallbackLock);
    if (m_bState.load() != 0 && m_cbDeviceProbe != nullptr)
        CallHost(m_cbDeviceProbe, pRecord);
    if (m_bState.load() != 0 && m_cbDeviceProbeV3 != nullptr)
        CallHost(m_cbDeviceProbeV3, 0u, static_cast<const void*>(pRecord), m_pUserData);
    return 0;
}

uint32_t CPartnerProbe::NotifyDeviceConfigV2(const tagProbeDeviceConfigV2* pRecord)
{
    ZEP_System::CGuard callbacks(&m_CallbackLock);
    if (m_bState.load() != 0 && m_cbDeviceProbeV2 != nullptr)
        CallHost(m_cbDeviceProbeV2, pRecord);
    // The 1 tells a V3 host that the untyped pointer is a V2 record.
    if (m_bState.load() != 0 && m_cbDeviceProbeV3 != nullptr)
        CallHost(m_cbDeviceProbeV3, 1u, static_cast<const void*>(pRecord), m_pUserData);
    return 0;
}

uint32_t CPartnerProbe::NotifyDeviceOnline(const tagProbeOnlineConfig* pRecord)
{
    // The precision stops the output after 16 characters, so a text that fills its field without a
    // terminator is not read past.
    ZEP_System::Trace("ip = %.16s is online\n", pRecord->texts[0]);
    ZEP_System::CGuard callbacks(&m_CallbackLock);
    ZEP_System::Trace("m_bState = %d,m_cbDeviceNotifyOnline = %p\n", static_cast<int>(m_bState.load()),
                      reinterpret_cast<void*>(m_cbDeviceNotifyOnline));
    if (m_bState.load() != 0 && m_cbDeviceNotifyOnline != nullptr)
        CallHost(m_cbDeviceNotifyOnline, pRecord);
    return 0;
}

} // namespace ZEP_ApplicationLayer
