#include "messageserver.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include "utility.h"

// The failure line of a named function (the frame rule runs apart from handle_recv but
// reports as it).
#define KST_FAILED_AS(function) \
    ::ZEP_System::Trace("[Velmarkit] %s %s %d %s.\n", __FILE__, (function), __LINE__, "Failed")

namespace ZEP_NWCommunicationEngine {

namespace {

const char* const kHandleRecvName = "ZEP_NWCommunicationEngine::CMessageServer::handle_recv";

constexpr uint32_t kLoopbackNet = 0x7F000000u; // 127.0.0.0/8
constexpr uint32_t kLoopbackMask = 0xFF000000u;
constexpr uint32_t kOwnAddress = 0x7F000001u; // 127.0.0.1, where the console binds
constexpr uint32_t kRefusedLineGap = 1000;    // ms between two refusal lines

constexpr uint32_t kRefusalWindow = kRefusedLineGap; // refusals are counted per refusal line

std::atomic<bool> g_bLookupFailure{false};

} // namespace

// ---- the frame ----------------------------------------------------------------------

CCommandRPCPacketHeader::CCommandRPCPacketHeader()
    : IMediaPacketBase(0), m_dwMagic(RPC_MAGIC), m_dwVersion(RPC_VERSION), m_dwTrailing(0)
{
    memset(m_szText, 0, sizeof m_szText);
}

CCommandRPCPacketHeader::CCommandRPCPacketHeader(const CCommandRPCPacketHeader& other)
    : IMediaPacketBase(other), m_dwMagic(other.m_dwMagic), m_dwVersion(other.m_dwVersion),
      m_dwTrailing(other.m_dwTrailing)
{
    memcpy(m_szText, other.m_szText, sizeof m_szText);
}

CCommandRPCPacketHeader& CCommandRPCPacketHeader::operator=(const CCommandRPCPacketHeader& other)
{
    IMediaPacketBase::operator=(other);
    m_dwMagic = other.m_dwMagic;
    m_dwVersion = other.m_dwVersion;
    memcpy(m_szText, other.m_szText, sizeof m_szText);
    m_dwTrailing = other.m_dwTrailing;
    return *this;
}

CCommandRPCPacketHeader::~CCommandRPCPacketHeader()
{
}

uint32_t CCommandRPCPacketHeader::Serialize(ZEP_SerializeObject::CSerializeBinary& archive)
{
    archive & m_dwMagic;
    archive & m_dwVersion;
    // The text array as the archive frames any fixed array (its count word, then its
    // items), its 1024 one-byte items moved as one block.
    if (!archive.IsRawArray()) {
        uint32_t count = RPC_TEXT_SIZE;
        archive & count; // read and ignored when decoding
    }
    if (archive.IsEncode())
        archive.Write(m_szText, RPC_TEXT_SIZE);
    else if (archive.IsDecode())
        archive.Read(m_szText, RPC_TEXT_SIZE);
    archive & m_dwTrailing;
    return 0;
}

uint32_t CCommandRPCPacketHeader::GetSize(uint32_t* pSize)
{
    if (pSize == nullptr)
        return 1;
    *pSize = 4 + 4 + (4 + RPC_TEXT_SIZE) + 4;
    return 0;
}

uint32_t CCommandRPCPacketHeader::CheckMagic()
{
    if (m_dwMagic == RPC_MAGIC)
        return 0;
    ZEP_System::Trace("[%s]:%d Magic = %d  m_dwMagic = %d\n", KST_FUNC, __LINE__, static_cast<int>(RPC_MAGIC),
                      static_cast<int>(m_dwMagic));
    return 1;
}

uint32_t CCommandRPCPacketHeader::CheckVersion()
{
    if (m_dwVersion == RPC_VERSION)
        return 0;
    ZEP_System::Trace("[%s]:%d Version = %d  m_dwVersion = %d\n", KST_FUNC, __LINE__, static_cast<int>(RPC_VERSION),
                      static_cast<int>(m_dwVersion));
    return 1;
}

uint32_t CCommandRPCPacketHeader::GetBodyLength(uint32_t* pLength)
{
    if (pLength == nullptr)
        return 1;
    *pLength = 0;
    return 0;
}

char* CCommandRPCPacketHeader::GetText()
{
    return m_szText;
}

void CCommandRPCPacketHeader::SetText(const void* pText, uint32_t dwLength)
{
    uint32_t count = pText == nullptr ? 0 : dwLength;
    if (count > RPC_TEXT_SIZE - 1)
        count = RPC_TEXT_SIZE - 1;
    // Up to the text's own terminator: whatever a caller's buffer holds behind it stays home.
    if (count > 0)
        count = static_cast<uint32_t>(strnlen(static_cast<const char*>(pText), count));
    if (count > 0)
        memcpy(m_szText, pText, count);
    memset(m_szText + count, 0, sizeof m_szText - count);
    m_dwMagic = RPC_MAGIC;
    m_dwVersion = RPC_VERSION;
    m_dwTrailing = 0;
}

uint32_t CCommandRPCPacketHeader::TerminateText()
{
    m_szText[RPC_TEXT_SIZE - 1] = '\0';
    return static_cast<uint32_t>(strlen(m_szText));
}

uint32_t CCommandRPCPacketHeader::EncodeFrame(ZEP_SerializeObject::CSerializeBinary& archive, uint8_t* pBuffer,
                                              uint32_t dwSize, const void* pText, uint32_t dwLength)
{
    if (pBuffer == nullptr || dwSize < RPC_FRAME_SIZE)
        return 0;
    SetText(pText, dwLength);
    if (archive.Initialize(ZEP_SerializeObject::CSerializeBinary::SERIALIZE_ENCODE, pBuffer, dwSize) != 0)
        return 0;
    archive & *this;
    uint32_t length = 0;
    archive.GetPosition(&length);
    archive.Clean();
    return length;
}

uint32_t CCommandRPCPacketHeader::DecodeFrame(ZEP_SerializeObject::CSerializeBinary& archive, const uint8_t* pData,
                                              uint32_t dwLength)
{
    if (pData == nullptr || dwLength != RPC_FRAME_SIZE)
        return 1;
    if (archive.Initialize(ZEP_SerializeObject::CSerializeBinary::SERIALIZE_DECODE, static_cast<const void*>(pData),
                           dwLength) != 0)
        return 1;
    archive & *this;
    archive.Clean();
    if (CheckMagic() != 0 || CheckVersion() != 0)
        return 1;
    return 0;
}

// ---- the sender check -------------------------------------------------------------------

uint32_t CheckUdpOwners(const tagUdpOwner* pTable, uint32_t dwCount, uint32_t dwAddress, uint16_t wPort,
                        uint32_t dwUid)
{
    if (pTable == nullptr)
        return 1;
    uint32_t found = 0;
    for (uint32_t i = 0; i < dwCount; ++i) {
        const tagUdpOwner& entry = pTable[i];
        if (entry.wPort != wPort || (entry.dwAddress != 0 && entry.dwAddress != dwAddress))
            continue;
        if (entry.dwUid != dwUid)
            return 1;
        ++found;
    }
    return found != 0 ? 0 : 1;
}

namespace {

// The IPv4 address an entry's local address stands for: the address itself, the
// IPv4-mapped part of an IPv6 one, 0 for either wildcard; false for an IPv6 address no
// IPv4 datagram can come from.
bool EntryAddress(const inet_diag_msg& entry, uint32_t* pdwAddress)
{
    const uint32_t* src = entry.id.idiag_src;
    if (entry.idiag_family == AF_INET) {
        *pdwAddress = ntohl(src[0]);
        return true;
    }
    if (entry.idiag_family != AF_INET6 || src[0] != 0 || src[1] != 0)
        return false;
    if (src[2] == 0 && src[3] == 0) {
        *pdwAddress = 0; // the IPv6 wildcard also receives IPv4
        return true;
    }
    if (src[2] != htonl(0x0000FFFFu))
        return false;
    *pdwAddress = ntohl(src[3]);
    return true;
}

} // namespace

uint32_t ReadUdpDiagBatch(const uint8_t* pData, uint32_t dwLength, uint32_t dwSequence, uint16_t wPort,
                          std::vector<tagUdpOwner>* pOwners, uint32_t dwMax)
{
    if (pData == nullptr || pOwners == nullptr)
        return 1;
    uint32_t at = 0;
    while (dwLength - at >= sizeof(nlmsghdr)) {
        nlmsghdr header;
        memcpy(&header, pData + at, sizeof header);
        if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > dwLength - at)
            return 1;
        const uint8_t* body = pData + at + NLMSG_HDRLEN;
        const uint32_t bodyLength = header.nlmsg_len - NLMSG_HDRLEN;
        const uint32_t step = NLMSG_ALIGN(header.nlmsg_len);
        at = step > dwLength - at ? dwLength : at + step;
        if (header.nlmsg_seq != dwSequence)
            continue; // the rest of an abandoned dump
        if (header.nlmsg_type == NLMSG_DONE) {
            // The system ends a dump that failed part way with its error code.
            int32_t code = 0;
            if (bodyLength >= sizeof code)
                memcpy(&code, body, sizeof code);
            return code < 0 ? 1 : 2;
        }
        if (header.nlmsg_type == NLMSG_ERROR || header.nlmsg_type != SOCK_DIAG_BY_FAMILY ||
            bodyLength < sizeof(inet_diag_msg))
            return 1;
        inet_diag_msg entry;
        memcpy(&entry, body, sizeof entry);
        uint32_t address = 0;
        if (ntohs(entry.id.idiag_sport) != wPort || !EntryAddress(entry, &address))
            continue;
        if (pOwners->size() >= dwMax)
            return 1;
        pOwners->push_back(tagUdpOwner{address, wPort, entry.idiag_uid});
    }
    return at == dwLength ? 0 : 1;
}

namespace {

// A socket-diagnostics socket whose answers are waited for at most the given time; -1.
int OpenDiagSocket(uint32_t dwWaitMs)
{
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return -1;
    timeval wait{0, static_cast<suseconds_t>(dwWaitMs) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    return fd;
}

} // namespace

void SetUdpLookupFailure(bool bFail)
{
    g_bLookupFailure.store(bFail);
}

CUdpPortOwners::CUdpPortOwners() : m_iSocket(-1), m_dwSequence(0), m_dwLookups(0)
{
}

CUdpPortOwners::~CUdpPortOwners()
{
    Close();
}

uint32_t CUdpPortOwners::Open()
{
    std::lock_guard<std::mutex> guard(m_Lock);
    if (m_iSocket.load() >= 0)
        return 0;
    const int fd = OpenDiagSocket(ANSWER_WAIT_MS);
    if (fd < 0)
        return 1;
    m_Reply.assign(REPLY_SIZE, 0);
    m_iSocket.store(fd);
    return 0;
}

void CUdpPortOwners::Close()
{
    std::lock_guard<std::mutex> guard(m_Lock);
    const int fd = m_iSocket.exchange(-1);
    if (fd >= 0)
        ::close(fd);
}

void CUdpPortOwners::Reopen()
{
    // The rest of a dump given up is dropped with the socket it was queued on.
    const int fd = m_iSocket.exchange(-1);
    if (fd >= 0)
        ::close(fd);
    m_iSocket.store(OpenDiagSocket(ANSWER_WAIT_MS));
}

uint32_t CUdpPortOwners::Dump(uint8_t byFamily, uint16_t wPort, std::vector<tagUdpOwner>* pOwners)
{
    const int fd = m_iSocket.load();
    if (fd < 0)
        return 1;
    // The system keeps the sockets whose local port is wPort: port >= wPort, then
    // port <= wPort; a failed comparison jumps past the end (refused).
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
        nlattr attribute;
        inet_diag_bc_op code[4];
    } message{};
    static_assert(sizeof message == NLMSG_LENGTH(sizeof(inet_diag_req_v2)) + NLA_HDRLEN + 4 * sizeof(inet_diag_bc_op),
                  "the request is packed as the system reads it");
    const uint16_t codeLength = 4 * sizeof(inet_diag_bc_op);
    message.code[0] = inet_diag_bc_op{INET_DIAG_BC_S_GE, 8, static_cast<unsigned short>(codeLength + 4)};
    message.code[1] = inet_diag_bc_op{0, 0, wPort};
    message.code[2] = inet_diag_bc_op{INET_DIAG_BC_S_LE, 8, 12};
    message.code[3] = inet_diag_bc_op{0, 0, wPort};
    message.attribute.nla_type = INET_DIAG_REQ_BYTECODE;
    message.attribute.nla_len = static_cast<uint16_t>(NLA_HDRLEN + codeLength);
    message.request.sdiag_family = byFamily;
    message.request.sdiag_protocol = IPPROTO_UDP;
    message.request.idiag_states = ~0u;
    message.request.id.idiag_sport = htons(wPort); // the system's own port test, before the code
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    const uint32_t sequence = ++m_dwSequence;
    message.header.nlmsg_seq = sequence;
    m_dwLookups.fetch_add(1);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
        static_cast<ssize_t>(sizeof message)) {
        Reopen();
        return 1;
    }
    // Every batch is from the system (port id 0); at most as many batches as the
    // entries allowed could fill, so a lookup is bounded whatever the system holds.
    for (uint32_t batch = 0; batch <= MAX_SOCKETS; ++batch) {
        sockaddr_nl from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(fd, m_Reply.data(), m_Reply.size(), 0, reinterpret_cast<sockaddr*>(&from),
                                     &fromLength);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || from.nl_pid != 0)
            break;
        const uint32_t result =
            ReadUdpDiagBatch(m_Reply.data(), static_cast<uint32_t>(n), sequence, wPort, pOwners, MAX_SOCKETS);
        if (result == 2)
            return 0;
        if (result != 0)
            break;
    }
    Reopen();
    return 1;
}

uint32_t CUdpPortOwners::Check(uint32_t dwAddress, uint16_t wPort, uint32_t dwUid)
{
    if (g_bLookupFailure.load())
        return 1;
    std::lock_guard<std::mutex> guard(m_Lock);
    // Both tables: an IPv6 socket may hold the port too (its wildcard receives IPv4).
    std::vector<tagUdpOwner> owners;
    if (Dump(AF_INET, wPort, &owners) != 0 || Dump(AF_INET6, wPort, &owners) != 0)
        return 1;
    return CheckUdpOwners(owners.data(), static_cast<uint32_t>(owners.size()), dwAddress, wPort, dwUid);
}

uint32_t CheckConsoleSender(CUdpPortOwners& owners, uint32_t dwAddress, uint16_t wPort, uint16_t wOwnPort)
{
    if ((dwAddress & kLoopbackMask) != kLoopbackNet || wPort == 0)
        return 1;
    if (dwAddress == kOwnAddress && wPort == wOwnPort)
        return 1; // our own socket: its lines would come back as commands
    return owners.Check(dwAddress, wPort, static_cast<uint32_t>(::geteuid()));
}

// ---- the endpoint -----------------------------------------------------------------------

CMessageServer::CMessageServer()
    : m_dwPort(0), m_pAction(nullptr), m_iSocket(-1), m_bStarted(false), m_dwLastRefusedLine(0),
      m_bRefusedLine(false), m_dwRefusalWindow(0), m_dwRefusals(0), m_dwAcceptedAddress(0), m_dwAcceptedPort(0)
{
    memset(m_abyReceive, 0, sizeof m_abyReceive);
    memset(m_abySend, 0, sizeof m_abySend);
}

CMessageServer::~CMessageServer()
{
    if (m_bStarted.load())
        Stop();
    CloseSocket();
}

void CMessageServer::CloseSocket()
{
    int fd = m_iSocket.exchange(-1);
    if (fd >= 0)
        ::close(fd);
}

uint32_t CMessageServer::Start(uint16_t wFirst, uint16_t wLast, IMessageAction* pAction)
{
    if (m_bStarted.load() || pAction == nullptr || wFirst == 0 || wFirst > wLast) {
        KST_FAILED();
        return 1;
    }
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        KST_SYSERR(errno);
        KST_FAILED();
        return 1;
    }
    // The first port of the range that binds is kept bound: no other process can take
    // it between the choice and the use.
    uint32_t port = 0;
    for (uint32_t p = wFirst; p <= wLast; ++p) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(kOwnAddress);
        addr.sin_port = htons(static_cast<uint16_t>(p));
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            port = p;
            break;
        }
    }
    // Every datagram carries its arrival time; the sender check asks the system's
    // socket diagnostics over a socket of this start alone.
    int one = 1;
    if (port == 0 || ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &one, sizeof one) != 0 || m_Owners.Open() != 0) {
        ::close(fd);
        KST_FAILED();
        return 1;
    }
    m_dwPort.store(port);
    m_pAction.store(pAction);
    m_iSocket.store(fd);
    m_bRefusedLine = false;
    m_dwRefusals = 0;
    m_dwAcceptedAddress = 0;
    m_dwAcceptedPort = 0;
    if (m_Selector.Start() != 0) {
        KST_FAILED();
        m_pAction.store(nullptr);
        CloseSocket();
        m_Owners.Close();
        return 1;
    }
    m_bStarted.store(true);
    if (m_Selector.Insert(static_cast<uint32_t>(fd), this) != 0) {
        KST_FAILED();
        m_bStarted.store(false);
        CloseSocket();
        m_Selector.Stop();
        m_Owners.Close();
        m_pAction.store(nullptr);
        return 1;
    }
    return 0;
}

uint32_t CMessageServer::Stop()
{
    if (!m_bStarted.exchange(false))
        return 0;
    // Out of the wait set first, then shut down (a receive in progress returns), then
    // the thread ends, and only then is the number given back to the system.
    const int fd = m_iSocket.load();
    if (fd >= 0) {
        m_Selector.Remove(static_cast<uint32_t>(fd), this);
        ::shutdown(fd, SHUT_RDWR);
    }
    m_Selector.Stop();
    CloseSocket();
    m_Owners.Close();
    m_pAction.store(nullptr);
    return 0;
}

uint32_t CMessageServer::Send(const void* pText, uint32_t dwLength, uint32_t dwAddress, uint32_t dwPort)
{
    const int fd = m_iSocket.load();
    if (!m_bStarted.load() || fd < 0)
        return 1;
    const uint32_t length = m_SendHeader.EncodeFrame(m_SendArchive, m_abySend, sizeof m_abySend, pText, dwLength);
    if (length == 0)
        return 1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(dwAddress);
    to.sin_port = htons(static_cast<uint16_t>(dwPort));
    ssize_t n = ::sendto(fd, m_abySend, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (n < 0 || static_cast<uint32_t>(n) != length) {
        KST_SOCKERR(fd, errno); // local only: a mirrored line here would come back to Send
        return 1;
    }
    return 0;
}

void CMessageServer::RefusedSender(uint32_t dwAddress, uint32_t dwPort)
{
    const uint32_t now = ZEP_System::CUtility::GetTickCount();
    if (m_bRefusedLine && now - m_dwLastRefusedLine < kRefusedLineGap)
        return;
    m_bRefusedLine = true;
    m_dwLastRefusedLine = now;
    ZEP_System::TraceLocal("[Brannock] %s %s %d refused sender %u.%u.%u.%u:%u\n", __FILE__, KST_FUNC, __LINE__,
                           dwAddress >> 24, (dwAddress >> 16) & 0xFF, (dwAddress >> 8) & 0xFF, dwAddress & 0xFF,
                           dwPort);
}

uint32_t CMessageServer::CheckSender(uint32_t dwAddress, uint32_t dwPort)
{
    if (!m_bStarted.load() || dwPort == 0 || dwPort > 0xFFFF)
        return 1;
    return CheckConsoleSender(m_Owners, dwAddress, static_cast<uint16_t>(dwPort), GetPort());
}

uint32_t CMessageServer::Admit(uint32_t dwAddress, uint32_t dwPort, int64_t llAgeMs)
{
    // Too old: whoever holds the port now need not be who sent it.
    if (llAgeMs > static_cast<int64_t>(MAX_QUEUE_AGE_MS))
        return 1;
    const uint32_t now = ZEP_System::CUtility::GetTickCount();
    if (now - m_dwRefusalWindow >= kRefusalWindow) {
        m_dwRefusalWindow = now;
        m_dwRefusals = 0;
    }
    const bool accepted = dwAddress == m_dwAcceptedAddress && dwPort == m_dwAcceptedPort && dwPort != 0;
    if (m_dwRefusals >= REFUSAL_BUDGET && !accepted)
        return 1; // the second's lookups are spent on refusals
    if (CheckSender(dwAddress, dwPort) != 0) {
        ++m_dwRefusals;
        return 1;
    }
    m_dwAcceptedAddress = dwAddress;
    m_dwAcceptedPort = dwPort;
    return 0;
}

uint32_t CMessageServer::handle_recv(uint32_t dwSocket)
{
    (void)dwSocket;
    const int fd = m_iSocket.load();
    if (fd < 0 || !m_bStarted.load())
        return 0;
    sockaddr_in from{};
    iovec data{m_abyReceive, sizeof m_abyReceive};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec)) + 64];
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // MSG_TRUNC: the real size of the datagram, however much of it the buffer holds.
    ssize_t n = ::recvmsg(fd, &message, MSG_TRUNC | MSG_DONTWAIT);
    if (n < 0) {
        const int err = errno;
        if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR || !m_bStarted.load())
            return 0;
        KST_SOCKERR(fd, err);
        KST_FAILED_AS(kHandleRecvName);
        ZEP_System::CUtility::Sleep(10);
        return 0;
    }
    if (message.msg_namelen < sizeof from || from.sin_family != AF_INET) {
        RefusedSender(0, 0);
        return 0;
    }
    const uint32_t address = ntohl(from.sin_addr.s_addr);
    const uint32_t port = ntohs(from.sin_port);
    // The system's arrival stamp; a datagram without one counts as too old.
    int64_t age = static_cast<int64_t>(MAX_QUEUE_AGE_MS) + 1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS ||
            c->cmsg_len < CMSG_LEN(sizeof(timespec)))
            continue;
        timespec arrived{};
        memcpy(&arrived, CMSG_DATA(c), sizeof arrived);
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        age = (static_cast<int64_t>(now.tv_sec) - arrived.tv_sec) * 1000 + (now.tv_nsec - arrived.tv_nsec) / 1000000;
        if (age < 0)
            age = 0; // the clock was set back meanwhile
    }
    if (Admit(address, port, age) != 0) {
        RefusedSender(address, port);
        return 0;
    }
    if (Dispatch(m_abyReceive, static_cast<uint32_t>(n), address, port) != 0)
        ZEP_System::CUtility::Sleep(10);
    return 0;
}

uint32_t CMessageServer::Dispatch(const uint8_t* pData, uint32_t dwLength, uint32_t dwAddress, uint32_t dwPort)
{
    // One datagram is one whole frame: nothing is held for a later datagram.
    if (m_ReceiveHeader.DecodeFrame(m_ReceiveArchive, pData, dwLength) != 0) {
        KST_FAILED_AS(kHandleRecvName);
        return 1;
    }
    IMessageAction* action = m_pAction.load();
    if (action == nullptr) {
        KST_FAILED_AS(kHandleRecvName);
        return 1;
    }
    const uint32_t length = m_ReceiveHeader.TerminateText();
    action->OnMessage(m_ReceiveHeader.GetText(), length + 1, dwAddress, dwPort);
    return 0;
}

} // namespace ZEP_NWCommunicationEngine
