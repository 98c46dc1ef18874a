// The processes of the twelve discovery datagram types and the factories that make
// their packets, one pair per type, walked as one table by every probe instance.
#pragma once
#include <cstdint>

#include "packetprocessor.h"
#include "partnerprobepacket.h"

namespace ZEP_NWPartnerProbe {

using ZEP_NWCommunicationEngine::IBinaryPacketProcess;

// Search requests and set datagrams heard from other hosts: ignored.
class CPartnerProbeIgnoreProcess : public IBinaryPacketProcess {
public:
    // One override serves the three classes derived below, which add no behaviour of their own;
    // changing it changes how all three datagram types are treated.
    uint32_t Process(void* session, IBinaryPacketBase* packet) override;
};
class CPartnerProbeRequestConfigProcess : public CPartnerProbeIgnoreProcess {};
class CPartnerProbeRequestConfigProcessV2 : public CPartnerProbeIgnoreProcess {};
class CPartnerProbeSetConfigProcess : public CPartnerProbeIgnoreProcess {};

// Search answers go to the multicast instance's callbacks, online notices to the online
// instance's.
class CPartnerProbeReplyConfigProcess : public IBinaryPacketProcess {
public:
    uint32_t Process(void* session, IBinaryPacketBase* packet) override;
};
class CPartnerProbeReplyConfigProcessV2 : public IBinaryPacketProcess {
public:
    // Derives from the interface and not from the first reply process, so a change to one
    // version's handling does not reach the other.
    uint32_t Process(void* session, IBinaryPacketBase* packet) override;
};
class CPartnerNotifyOnlineConfigProcess : public IBinaryPacketProcess {
public:
    uint32_t Process(void* session, IBinaryPacketBase* packet) override;
};

// A get or set answer: offered to the waiting requests of both search instances.
class CPartnerProbeAnswerProcess : public IBinaryPacketProcess {
public:
    // The two bytes are the only thing that tells the six answer processes apart. Each derived
    // class fixes its pair in a default constructor, so CPartnerProbePackets can hold them by
    // value without arguments.
    CPartnerProbeAnswerProcess(uint8_t byMajor, uint8_t byMinor) : m_byMajor(byMajor), m_byMinor(byMinor) {}
    uint32_t Process(void* session, IBinaryPacketBase* packet) override;

private:
    // Private and without a setter: a derived class chooses the pair once, through the
    // constructor.
    uint8_t m_byMajor;
    uint8_t m_byMinor;
};
class CPartnerProbeGetBaseNetConfigProcess : public CPartnerProbeAnswerProcess {
public:
    // The major byte is 0x11 in the three get classes and 0x12 in the three set classes, and the
    // minor byte 1 to 3 names the subject. In the order listed at At, this pair falls to type
    // 4443, which is 0x115B: its high byte is the major byte.
    CPartnerProbeGetBaseNetConfigProcess() : CPartnerProbeAnswerProcess(0x11, 1) {}
};
class CPartnerProbeSetBaseNetConfigProcess : public CPartnerProbeAnswerProcess {
public:
    // Shares minor 1 with the get class above, so the major byte alone keeps a set answer apart
    // from a get answer.
    CPartnerProbeSetBaseNetConfigProcess() : CPartnerProbeAnswerProcess(0x12, 1) {}
};
class CPartnerProbeGetWIFIConnectConfigProcess : public CPartnerProbeAnswerProcess {
public:
    CPartnerProbeGetWIFIConnectConfigProcess() : CPartnerProbeAnswerProcess(0x11, 2) {}
};
class CPartnerProbeSetWIFIConnectConfigProcess : public CPartnerProbeAnswerProcess {
public:
    CPartnerProbeSetWIFIConnectConfigProcess() : CPartnerProbeAnswerProcess(0x12, 2) {}
};
class CPartnerProbeGetWIFIAPListProcess : public CPartnerProbeAnswerProcess {
public:
    CPartnerProbeGetWIFIAPListProcess() : CPartnerProbeAnswerProcess(0x11, 3) {}
};
class CPartnerProbeSetWIFIAPListProcess : public CPartnerProbeAnswerProcess {
public:
    CPartnerProbeSetWIFIAPListProcess() : CPartnerProbeAnswerProcess(0x12, 3) {}
};

// The factories and processes of one probe instance, by value.
class CPartnerProbePackets {
public:
    struct Entry {
        uint32_t dwType;
        // Held through the base interface, so one loop can walk factories of twelve different
        // packet classes. Entry owns neither pointer, and what they point to must outlive the
        // table.
        ZEP_CommonKit::TFactoryInterface<IBinaryPacketBase>* pFactory;
        IBinaryPacketProcess* pProcess;
    };
    // At does not check its index, so callers must stay below this count. A new type needs a
    // factory, a process and an entry as well as a higher count.
    enum : uint32_t { kCount = 12 };
    CPartnerProbePackets();
    // In registration order: 347, 348, 349, 603, 604, 605, 4443, 4699, 4444, 4700, 4445, 4701.
    const Entry& At(uint32_t i) const { return m_aEntries[i]; }

private:
    template <class T>
    using Factory = ZEP_NWCommunicationEngine::TBinaryPacketFactory<T>;

    Factory<CPacketPartnerProbeRequestConfig> m_fRequest;
    Factory<CPacketPartnerProbeReplyConfig> m_fReply;
    Factory<CPacketPartnerProbeSetConfig> m_fSet;
    Factory<CPacketPartnerProbeRequestConfigV2> m_fRequestV2;
    Factory<CPacketPartnerProbeReplyConfigV2> m_fReplyV2;
    Factory<CPacketNotifyOnlineConfig> m_fOnline;
    Factory<CPacketProbeGetBaseNetConfig> m_fGetBaseNet;
    Factory<CPacketProbeSetBaseNetConfig> m_fSetBaseNet;
    Factory<CPacketProbeGetWlanConnectionConfig> m_fGetWlan;
    Factory<CPacketProbeSetWlanConnectionConfig> m_fSetWlan;
    Factory<CPacketProbeGetWlanAPListConfig> m_fGetAPList;
    Factory<CPacketProbeSetWlanAPListConfig> m_fSetAPList;
    CPartnerProbeRequestConfigProcess m_pRequest;
    CPartnerProbeReplyConfigProcess m_pReply;
    CPartnerProbeSetConfigProcess m_pSet;
    CPartnerProbeRequestConfigProcessV2 m_pRequestV2;
    CPartnerProbeReplyConfigProcessV2 m_pReplyV2;
    CPartnerNotifyOnlineConfigProcess m_pOnline;
    CPartnerProbeGetBaseNetConfigProcess m_pGetBaseNet;
    CPartnerProbeSetBaseNetConfigProcess m_pSetBaseNet;
    // The packet classes say Wlan where the process classes say WIFI; this one goes with
    // m_fGetWlan.
    CPartnerProbeGetWIFIConnectConfigProcess m_pGetWlan;
    CPartnerProbeSetWIFIConnectConfigProcess m_pSetWlan;
    CPartnerProbeGetWIFIAPListProcess m_pGetAPList;
    CPartnerProbeSetWIFIAPListProcess m_pSetAPList;
    // Declared last, so the factories and processes above are already constructed when the table
    // is initialised and are destroyed after it.
    Entry m_aEntries[kCount];
};

} // namespace ZEP_NWPartnerProbe
