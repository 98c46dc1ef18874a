// The console's frame and its UDP endpoint.
//
// Every console text travels in one 1040-byte datagram: magic, version, the 1024-byte
// text array with its count word, a trailing word, all big-endian. The message server
// binds a datagram socket on 127.0.0.1, receives frames on its selector thread and
// hands each text to its action; Send frames a text and sends it to an address.
//
// A datagram is looked at only when it waited in the socket's queue no longer than a
// short bound (its arrival time is stamped by the system) and its sender passes the
// sender check: a loopback source that is not the server's own socket, whose UDP sockets
// at that port (IPv4 and IPv6, wildcards included) all belong to this process's
// effective user, as the system's socket diagnostics list them for that datagram. Anything
// else gets nothing back.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "interface/imediapacketbase.h"
#include "serializebinary/serializebinary.h"
#include "template/tselector.h"

namespace ZEP_NWCommunicationEngine {

class CCommandRPCPacketHeader : public IMediaPacketBase {
public:
    enum : uint32_t {
        RPC_MAGIC = 0x05011154,
        RPC_VERSION = 0x1001,
        RPC_TEXT_SIZE = 1024,
        RPC_FRAME_SIZE = 1040,
    };

    CCommandRPCPacketHeader();
    CCommandRPCPacketHeader(const CCommandRPCPacketHeader& other);
    CCommandRPCPacketHeader& operator=(const CCommandRPCPacketHeader& other);
    ~CCommandRPCPacketHeader() override;

    uint32_t Serialize(ZEP_SerializeObject::CSerializeBinary& archive) override;
    uint32_t GetSize(uint32_t* pSize) override;

    virtual uint32_t CheckMagic();
    virtual uint32_t CheckVersion();
    virtual uint32_t GetBodyLength(uint32_t* pLength);
    virtual char* GetText();

    // Copies `length` bytes of text (cut to 1023 and a NUL) and zeroes the rest of the
    // field, so that no byte of an earlier text travels with a later one.
    void SetText(const void* pText, uint32_t dwLength);
    // The received text's length up to its NUL; a text without one loses its last byte.
    uint32_t TerminateText();

    // Frames the text into the buffer through the archive: the frame's length, 0 when
    // it does not fit.
    uint32_t EncodeFrame(ZEP_SerializeObject::CSerializeBinary& archive, uint8_t* pBuffer, uint32_t dwSize,
                         const void* pText, uint32_t dwLength);
    // One datagram as one whole frame: 0 decoded with the right magic and version, 1
    // refused (a bad magic or version logs its own line).
    uint32_t DecodeFrame(ZEP_SerializeObject::CSerializeBinary& archive, const uint8_t* pData, uint32_t dwLength);

private:
    uint32_t m_dwMagic;
    uint32_t m_dwVersion;
    char m_szText[RPC_TEXT_SIZE];
    uint32_t m_dwTrailing;
};

class IMessageAction {
public:
    // text NUL-terminated, length with the NUL, address and port of the sender in host order.
    virtual uint32_t OnMessage(const char* pszText, uint32_t dwLength, uint32_t dwAddress, uint32_t dwPort) = 0;

protected:
    ~IMessageAction() = default;
};

// ---- the sender check ---------------------------------------------------------------

// One UDP socket of the system table: its local address (host order; 0 the wildcard),
// port and owner.
struct tagUdpOwner {
    uint32_t dwAddress;
    uint16_t wPort;
    uint32_t dwUid;
};

// 0 when the sockets of `table` at `wPort`, bound to `dwAddress` or the wildcard, exist
// and all belong to `dwUid`; 1 otherwise.
uint32_t CheckUdpOwners(const tagUdpOwner* pTable, uint32_t dwCount, uint32_t dwAddress, uint16_t wPort,
                        uint32_t dwUid);

// One batch of the system's answer to a socket-diagnostics dump of the UDP sockets at
// `wPort` (IPv4 and IPv6 entries alike; an IPv6 entry that no IPv4 datagram can come from
// is left out, an IPv4-mapped or wildcard one is kept). Appends to `pOwners`: 0 more
// batches follow, 2 the dump is complete, 1 a bad or failed answer, or more than `dwMax`
// entries. Messages of another sequence number (an abandoned dump) are passed over.
uint32_t ReadUdpDiagBatch(const uint8_t* pData, uint32_t dwLength, uint32_t dwSequence, uint16_t wPort,
                          std::vector<tagUdpOwner>* pOwners, uint32_t dwMax);

// The owners of the UDP sockets at one port, asked of the system's socket diagnostics
// over one netlink socket that the owner opens and closes. Safe to share between threads.
class CUdpPortOwners {
public:
    enum : uint32_t {
        MAX_SOCKETS = 1024,    // more sockets at one port than this: refused
        REPLY_SIZE = 32768,    // the largest batch the system sends
        ANSWER_WAIT_MS = 200,  // a dump that stalls this long: refused
    };
    CUdpPortOwners();
    ~CUdpPortOwners();
    CUdpPortOwners(const CUdpPortOwners&) = delete;
    CUdpPortOwners& operator=(const CUdpPortOwners&) = delete;

    uint32_t Open(); // 0 or 1
    void Close();
    bool IsOpen() const { return m_iSocket.load() >= 0; }
    // 0 when the UDP sockets at wPort bound to dwAddress (or a wildcard) exist and all
    // belong to dwUid; 1 otherwise, also when the system cannot be asked.
    uint32_t Check(uint32_t dwAddress, uint16_t wPort, uint32_t dwUid);
    // Dumps asked of the system since construction.
    uint32_t GetLookups() const { return m_dwLookups.load(); }

private:
    uint32_t Dump(uint8_t byFamily, uint16_t wPort, std::vector<tagUdpOwner>* pOwners);
    void Reopen();

    std::mutex m_Lock;
    std::atomic<int> m_iSocket;
    uint32_t m_dwSequence;
    std::vector<uint8_t> m_Reply;
    std::atomic<uint32_t> m_dwLookups;
};

// The whole check for one datagram: a 127.0.0.0/8 source other than (own address, own
// port), owned as above by the effective user. A failed lookup refuses.
uint32_t CheckConsoleSender(CUdpPortOwners& owners, uint32_t dwAddress, uint16_t wPort, uint16_t wOwnPort);

// Makes every lookup fail (tests see a failed lookup refuse); false restores them.
void SetUdpLookupFailure(bool bFail);

// ---- the endpoint -----------------------------------------------------------------------

class CMessageServer {
public:
    enum : uint32_t {
        // A datagram that waited longer than this in the socket's queue is dropped
        // unread: the socket that held its port when it was sent may be gone.
        MAX_QUEUE_AGE_MS = 1000,
        // Lookups that may end in a refusal within one second (the refusal line's gap);
        // past them, datagrams of any sender but the last one accepted are dropped
        // without a lookup until the second is over.
        REFUSAL_BUDGET = 16,
    };

    CMessageServer();
    ~CMessageServer();
    CMessageServer(const CMessageServer&) = delete;
    CMessageServer& operator=(const CMessageServer&) = delete;

    // Binds 127.0.0.1 at the first port from wFirst to wLast that binds and starts
    // receiving; 0 started, 1 failed (everything acquired released).
    uint32_t Start(uint16_t wFirst, uint16_t wLast, IMessageAction* pAction);
    uint32_t Stop();
    // One frame to (address, port); 1 when stopped or when the send failed. Callers
    // serialise their calls.
    uint32_t Send(const void* pText, uint32_t dwLength, uint32_t dwAddress, uint32_t dwPort);
    uint32_t handle_recv(uint32_t dwSocket);
    // The sender check for (address, port) with this server's lookup: 0 passes, 1 not
    // (also while stopped). Any thread.
    uint32_t CheckSender(uint32_t dwAddress, uint32_t dwPort);
    // Socket-diagnostics dumps asked since construction.
    uint32_t GetLookups() const { return m_Owners.GetLookups(); }

    uint16_t GetPort() const { return static_cast<uint16_t>(m_dwPort.load()); }
    uint32_t GetSocket() const { return static_cast<uint32_t>(m_iSocket.load()); }
    bool IsStarted() const { return m_bStarted.load(); }

    // The frame rule of one received datagram, apart from the socket: a datagram of
    // exactly one frame with the right magic and version reaches the action. 0 handed
    // on, 1 refused (logged).
    uint32_t Dispatch(const uint8_t* pData, uint32_t dwLength, uint32_t dwAddress, uint32_t dwPort);
    // The action Dispatch hands texts to while no socket is open (Start sets its own).
    void SetAction(IMessageAction* pAction) { m_pAction.store(pAction); }

private:
    void RefusedSender(uint32_t dwAddress, uint32_t dwPort);
    // 0 when the datagram may be looked at: fresh enough, and its sender passes the
    // check within the refusal budget.
    uint32_t Admit(uint32_t dwAddress, uint32_t dwPort, int64_t llAgeMs);
    void CloseSocket();

    std::atomic<uint32_t> m_dwPort;
    uint8_t m_abyReceive[8192];
    uint8_t m_abySend[8192];
    CCommandRPCPacketHeader m_ReceiveHeader;
    CCommandRPCPacketHeader m_SendHeader;
    std::atomic<IMessageAction*> m_pAction;
    ZEP_SerializeObject::CSerializeBinary m_SendArchive;
    ZEP_SerializeObject::CSerializeBinary m_ReceiveArchive;
    std::atomic<int> m_iSocket;
    std::atomic<bool> m_bStarted;
    uint32_t m_dwLastRefusedLine; // tick of the last refusal line (at most one a second)
    bool m_bRefusedLine;          // a refusal line was written at all
    uint32_t m_dwRefusalWindow;   // tick at which the current refusal second began
    uint32_t m_dwRefusals;        // lookups that refused within it
    uint32_t m_dwAcceptedAddress; // the last sender that passed, spared by the budget
    uint32_t m_dwAcceptedPort;
    CUdpPortOwners m_Owners;      // open from Start to Stop
    ZEP_System::TSelector<CMessageServer, 1> m_Selector;
};

} // namespace ZEP_NWCommunicationEngine
