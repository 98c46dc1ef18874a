// One endpoint of the discovery protocol: a UDP socket in broadcast or multicast mode,
// its receive thread, the send and receive buffers, the tables of the twelve datagram
// types and the requests that wait for an answer. The global object owns three of them
// (broadcast, multicast, online); the discovery exports create and destroy them.
#pragma once
#include <atomic>
#include <cstdint>

#include "buffer.h"
#include "kestrion.h"
#include "mutex.h"
#include "packetprocessor.h"
#include "packetrender.h"
#include "partnerprobepacket.h"
#include "partnerprobepacketprocessor.h"
#include "template/teventset.h"
#include "template/tthread.h"

namespace ZEP_ApplicationLayer {

// The key of a waiting get or set request.
struct tagProbeEventIndex {
    uint8_t abyMac[6];
    uint8_t byMajor; // 0x11 get, 0x12 set
    uint8_t byMinor; // 1 base network, 2 WLAN connection, 3 access-point list
    uint32_t dwSerial;
};
static_assert(sizeof(tagProbeEventIndex) == 12, "tagProbeEventIndex layout");

// The answer handed from the receive thread to the waiting requester.
struct tagProbeEventParameter {
    uint8_t abyPayload[65534];
    uint16_t wLength;
    uint16_t wExtendWord;
    uint32_t dwExtendValue;
    uint32_t dwSerial;
    uint32_t dwResult;
    uint32_t adwReserved[3];
};
static_assert(sizeof(tagProbeEventParameter) == 65564, "tagProbeEventParameter layout");
static_assert(offsetof(tagProbeEventParameter, dwExtendValue) == 65540, "tagProbeEventParameter layout");

using CProbeEventIndex = ZEP_CommonKit::TBinaryEventIndex<tagProbeEventIndex>;
using CProbeEventSet = ZEP_CommonKit::TEventSet<CProbeEventIndex, tagProbeEventParameter>;

class CPartnerProbe {
public:
    enum : uint32_t {
        kBufferSize = 32768,
        kSetTimeout = 5000,
        kGroupPort = 5555,
    };
    static constexpr const char* kGroup = "239.239.239.51";

    CPartnerProbe();
    virtual ~CPartnerProbe();
    CPartnerProbe(const CPartnerProbe&) = delete;
    CPartnerProbe& operator=(const CPartnerProbe&) = delete;

    // 0; 13 already created; 1 a socket, buffer, lock or thread could not be made.
    uint32_t Create(const char* pszGroup, uint16_t wPort, uint8_t byMulticast, DeviceProbeCallback callback);
    uint32_t CreateV2(const char* pszGroup, uint16_t wPort, uint8_t byMulticast, DeviceProbeCallbackV2 callback);
    uint32_t CreateV3(const char* pszGroup, uint16_t wPort, uint8_t byMulticast, DeviceProbeCallbackV3 callback,
                      void* pUserData);
    uint32_t CreateV4(const char* pszGroup, uint16_t wPort, uint8_t byMulticast, DeviceNotifyOnlineCallback callback);
    // 0; 4 not created; 1 on a discovery receive thread (it would wait for itself).
    uint32_t Destroy();

    // One search sweep: 0, or 4 when not created.
    uint32_t GetDeviceConfig(const tagProbePortRange* pRange);
    uint32_t GetDeviceConfigV2(const tagProbePortRange* pRange);
    // One set datagram to one port: 0, 4 not created, 1 send failed.
    uint32_t SetDeviceConfig(const uint8_t* pbyMac, uint16_t wPort, const tagProbeDeviceConfig* pRecord);
    // One set datagram to every device, by sweep: 0, or 2 when not created.
    uint32_t SetDeviceConfig(const tagProbePortRange* pRange, const tagProbeDeviceConfig* pRecord);

    // Reads one network record of one device into the block: 0; 2 not created; 1 bad
    // codes or a local failure; 9 no answer in time; the device's non-zero result.
    uint32_t GetDeviceConfig(const uint8_t* pbyMac, uint16_t wPort, const tagProbeUserAuth* pAuth,
                             tagProbeConfigBlock* pBlock);
    // Writes one: as the get, and 1 for a payload shorter than the record or an
    // access-point list of more than 10 entries (nothing is sent).
    uint32_t SetDeviceConfig(const uint8_t* pbyMac, uint16_t wPort, const tagProbeUserAuth* pAuth,
                             const tagProbeConfigBlock* pBlock);

    // Encodes and sends one datagram: 0 or 1. Under the send lock.
    uint32_t SendPacket(uint32_t dwMulticastFlag, uint16_t wPort, ZEP_NWCommunicationEngine::IBinaryPacketBase* pPacket);
    // One request and its answer: 0, 1 (attribute, entry, send or wait failed), 9 time-out.
    uint32_t Call(const tagProbeEventIndex* pKey, uint16_t wPort, ZEP_NWCommunicationEngine::IBinaryPacketBase* pRequest,
                  tagProbeEventParameter* pAnswer, uint32_t dwTimeout);
    // Offers an answer to this instance's waiting requests: 0 taken, 1 none waits for it.
    uint32_t PartnerProbeNotify(const tagProbeEventIndex* pKey, const tagProbeEventParameter* pParameter);
    // A request serial: non-zero, random, and used by no other waiting request.
    uint32_t NewSerial();

    // Hand a record to the host's callbacks; 0.
    uint32_t NotifyDeviceConfig(const tagProbeDeviceConfig* pRecord);
    uint32_t NotifyDeviceConfigV2(const tagProbeDeviceConfigV2* pRecord);
    uint32_t NotifyDeviceOnline(const tagProbeOnlineConfig* pRecord);

    // The receive thread's body: one datagram per call, non-zero to end.
    uint32_t RunTask();
    // One datagram from a foreign sender, as the receive thread takes it: decoded by the
    // class of its type and handed to that type's process. 0; 1 a bad header; 2 a type
    // without a class. The type code goes to *pdwType (non-null) once the header is read.
    uint32_t HandleDatagram(const uint8_t* pData, uint32_t dwLength, uint32_t* pdwType);

    uint8_t IsMulticast() const { return m_bMulticast; }
    uint8_t IsCreated() const { return m_bState.load(); }
    // 0 when the address (host order) is one of this host's own, else 1.
    uint32_t IsForeignAddress(uint32_t dwAddress) const;
    // True on the receive thread of any instance, where every host callback runs.
    static bool OnReceiveThread();

private:
    enum eCallbackKind { CALLBACK_V1, CALLBACK_V2, CALLBACK_V3, CALLBACK_ONLINE };
    uint32_t CreateAny(const char* pszGroup, uint16_t wPort, uint8_t byMulticast, eCallbackKind kind, void* pfn,
                       void* pUserData);
    uint32_t Sweep(const tagProbePortRange* pRange, ZEP_NWCommunicationEngine::IBinaryPacketBase* pPacket);
    // A sweep under the send lock while created: 0, or dwNotCreated.
    uint32_t SweepCreated(const tagProbePortRange* pRange, ZEP_NWCommunicationEngine::IBinaryPacketBase* pPacket,
                          uint32_t dwNotCreated);
    // One get or set under the send lock: fills the request's extension and credentials,
    // calls, wipes the credentials; 0, 2 not created, Call's code, or the device's result.
    uint32_t Exchange(const uint8_t* pbyMac, uint16_t wPort, const tagProbeUserAuth* pAuth, uint8_t byMajor,
                      uint8_t byMinor, ZEP_NWPartnerProbe::IPacketProbeConfig* pRequest,
                      tagProbeEventParameter* pAnswer, uint32_t dwTimeout);
    void Reset();
    void RegisterPackets();
    void UnregisterPackets();
    void CloseSocket();

    std::atomic<uint8_t> m_bState;
    uint8_t m_bMulticast;
    uint32_t m_adwLocalAddress[32];
    uint32_t m_dwLocalAddressCount;
    ZEP_CommonKit::CBuffer m_ReceiveBuffer;
    ZEP_CommonKit::CBuffer m_SendBuffer;
    uint32_t m_dwSocket;
    uint32_t m_dwSendUsed;    // bytes of the send buffer the last datagram wrote
    uint32_t m_dwReceiveUsed; // bytes of the receive buffer the last receive wrote
    DeviceProbeCallback m_cbDeviceProbe;
    DeviceProbeCallbackV2 m_cbDeviceProbeV2;
    DeviceProbeCallbackV3 m_cbDeviceProbeV3;
    void* m_pUserData;
    DeviceNotifyOnlineCallback m_cbDeviceNotifyOnline;
    ZEP_System::TThread<CPartnerProbe> m_Thread;
    ZEP_NWCommunicationEngine::CBinaryPacketFactoryAssemble m_FactoryAssemble;
    ZEP_NWCommunicationEngine::CBinaryPacketProcessor m_Processor;
    ZEP_NWCommunicationEngine::CBinaryPacketRender m_Render;
    CProbeEventSet m_Requests;
    ZEP_System::CMutex m_SendLock;
    ZEP_System::CMutex m_CreateLock;
    // Held while a host callback runs and while Destroy clears the callbacks.
    ZEP_System::CMutex m_CallbackLock;
    ZEP_NWPartnerProbe::CPartnerProbePackets m_Packets;
};

} // namespace ZEP_ApplicationLayer
