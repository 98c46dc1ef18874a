#include "messageserver.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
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

const char* const kUdp4Default = "/proc/net/udp";
const char* const kUdp6Default = "/proc/net/udp6";
std::atomic<const char*> g_pszUdp4{kUdp4Default};
std::atomic<const char*> g_pszUdp6{kUdp6Default};

// The whole of a small system file; false when it cannot be read.
bool ReadWholeFile(const char* pszPath, std::string* pText)
{
    int fd = ::open(pszPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char chunk[4096];
    pText->clear();
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        if (n == 0)
            break;
        pText->append(chunk, static_cast<size_t>(n));
        if (pText->size() > (64u << 20)) { // a table this large is no table we trust
            ok = false;
            break;
        }
    }
    ::close(fd);
    return ok;
}

uint32_t HexWord(const char* p)
{
    uint32_t value = 0;
    for (int i = 0; i < 8; ++i) {
        char c = p[i];
        uint32_t digit = (c >= '0' && c <= '9')   ? static_cast<uint32_t>(c - '0')
                         : (c >= 'A' && c <= 'F') ? static_cast<uint32_t>(c - 'A' + 10)
                                                  : static_cast<uint32_t>(c - 'a' + 10);
        value = (value << 4) | digit;
    }
    return value;
}

// One line of the table into an entry; false for a line that names no IPv4-reachable
// socket (the heading, an IPv6-only address) or that does not parse.
bool ParseUdpLine(const char* pszLine, tagUdpOwner* pEntry)
{
    char address[40] = {};
    unsigned port = 0;
    unsigned uid = 0;
    if (sscanf(pszLine, " %*s %39[0-9A-Fa-f]:%x %*s %*s %*s %*s %*s %u", address, &port, &uid) != 3)
        return false;
    const size_t length = strlen(address);
    uint32_t dwAddress = 0;
    if (length == 8) {
        dwAddress = ntohl(HexWord(address));
    } else if (length == 32) {
        const uint32_t w0 = HexWord(address), w1 = HexWord(address + 8), w2 = HexWord(address + 16),
                       w3 = HexWord(address + 24);
        if (w0 != 0 || w1 != 0)
            return false;
        if (w2 == 0 && w3 == 0)
            dwAddress = 0; // the IPv6 wildcard also receives IPv4
        else if (w2 == ntohl(0x0000FFFFu))
            dwAddress = ntohl(w3); // IPv4-mapped
        else
            return false;
    } else {
        return false;
    }
    if (port > 0xFFFF)
        return false;
    pEntry->dwAddress = dwAddress;
    pEntry->wPort = static_cast<uint16_t>(port);
    pEntry->dwUid = uid;
    return true;
}

// Walks the table's lines; 1 when the text holds no table heading, else the verdict of
// CheckUdpOwners over the entries seen (only the entries at the port are kept).
struct tagOwnerTally {
    uint32_t dwFound = 0;
    bool bForeign = false;
    bool bTable = false;
};

void TallyUdpText(const std::string& text, uint32_t dwAddress, uint16_t wPort, uint32_t dwUid, tagOwnerTally* pTally)
{
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(begin, end - begin);
        begin = end + 1;
        if (line.find("local_address") != std::string::npos) {
            pTally->bTable = true;
            continue;
        }
        tagUdpOwner entry{};
        if (!ParseUdpLine(line.c_str(), &entry))
            continue;
        if (CheckUdpOwners(&entry, 1, dwAddress, wPort, dwUid) == 0)
            ++pTally->dwFound;
        else if (entry.wPort == wPort && (entry.dwAddress == 0 || entry.dwAddress == dwAddress))
            pTally->bForeign = true;
    }
}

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

uint32_t CheckUdpOwnersText(const std::string& text, uint32_t dwAddress, uint16_t wPort, uint32_t dwUid)
{
    tagOwnerTally tally;
    TallyUdpText(text, dwAddress, wPort, dwUid, &tally);
    if (!tally.bTable || tally.bForeign || tally.dwFound == 0)
        return 1;
    return 0;
}

void SetUdpTablePaths(const char* pszUdp4, const char* pszUdp6)
{
    g_pszUdp4.store(pszUdp4 != nullptr ? pszUdp4 : kUdp4Default);
    g_pszUdp6.store(pszUdp6 != nullptr ? pszUdp6 : kUdp6Default);
}

namespace {

// The whole-table check: every UDP socket at the sender's port is ours.
uint32_t CheckAllOwners(uint32_t dwAddress, uint16_t wPort, uint32_t uid)
{
    std::string text;
    if (!ReadWholeFile(g_pszUdp4.load(), &text))
        return 1;
    tagOwnerTally tally;
    TallyUdpText(text, dwAddress, wPort, uid, &tally);
    if (!tally.bTable)
        return 1;
    // The IPv6 table holds the dual-stack sockets; a system without IPv6 has none.
    if (ReadWholeFile(g_pszUdp6.load(), &text)) {
        tagOwnerTally tally6;
        TallyUdpText(text, dwAddress, wPort, uid, &tally6);
        tally.dwFound += tally6.dwFound;
        tally.bForeign = tally.bForeign || tally6.bForeign;
    }
    return (tally.bForeign || tally.dwFound == 0) ? 1 : 0;
}

// The socket our answers to (address, port) would reach, asked of the kernel's socket
// diagnostics by exact lookup: its inode and owner. 1 when the lookup fails.
uint32_t LookupReceiver(uint32_t dwAddress, uint16_t wPort, uint16_t wOwnPort, uint32_t* pdwInode, uint32_t* pdwUid)
{
    thread_local int t_iNetlink = -1;
    if (t_iNetlink < 0) {
        t_iNetlink = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
        if (t_iNetlink < 0)
            return 1;
        timeval wait{0, 200000};
        ::setsockopt(t_iNetlink, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    static std::atomic<uint32_t> s_dwSequence{1};
    const uint32_t sequence = s_dwSequence.fetch_add(1);
    message.header.nlmsg_seq = sequence;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_UDP;
    message.request.idiag_states = ~0u;
    // A datagram from the console to the sender: the lookup finds its receiving socket.
    message.request.id.idiag_src[0] = htonl(kOwnAddress);
    message.request.id.idiag_sport = htons(wOwnPort);
    message.request.id.idiag_dst[0] = htonl(dwAddress);
    message.request.id.idiag_dport = htons(wPort);
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(t_iNetlink, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
        static_cast<ssize_t>(sizeof message))
        return 1;
    alignas(nlmsghdr) char reply[1024];
    for (;;) {
        const ssize_t n = ::recv(t_iNetlink, reply, sizeof reply, 0);
        if (n <= 0)
            return 1;
        const nlmsghdr* header = reinterpret_cast<const nlmsghdr*>(reply);
        if (!NLMSG_OK(header, static_cast<uint32_t>(n)))
            return 1;
        if (header->nlmsg_seq != sequence)
            continue; // an answer to an earlier, abandoned question
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
            header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
            return 1;
        const inet_diag_msg* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
        *pdwInode = found->idiag_inode;
        *pdwUid = found->idiag_uid;
        return 0;
    }
}

// The last sender that passed the whole-table check, on this thread.
struct tagCheckedSender {
    uint32_t dwAddress = 0;
    uint16_t wPort = 0;
    uint16_t wOwnPort = 0;
    uint32_t dwInode = 0;
    uint32_t dwTick = 0;
    bool bValid = false;
};
thread_local tagCheckedSender t_Checked;
constexpr uint32_t kRecheckAfter = 1000; // ms: the whole table is read at least this often

} // namespace

uint32_t CheckConsoleSender(uint32_t dwAddress, uint16_t wPort, uint16_t wOwnPort)
{
    if ((dwAddress & kLoopbackMask) != kLoopbackNet || wPort == 0)
        return 1;
    if (dwAddress == kOwnAddress && wPort == wOwnPort)
        return 1; // our own socket: its lines would come back as commands
    const uint32_t uid = static_cast<uint32_t>(::geteuid());
    // The same socket as at a recent whole-table check, still ours: no new table walk.
    uint32_t inode = 0;
    uint32_t owner = 0;
    const bool looked = LookupReceiver(dwAddress, wPort, wOwnPort, &inode, &owner) == 0;
    if (looked && owner != uid)
        return 1;
    const uint32_t now = ZEP_System::CUtility::GetTickCount();
    tagCheckedSender& checked = t_Checked;
    if (looked && checked.bValid && checked.dwAddress == dwAddress && checked.wPort == wPort &&
        checked.wOwnPort == wOwnPort && checked.dwInode == inode && now - checked.dwTick < kRecheckAfter &&
        g_pszUdp4.load() == kUdp4Default)
        return 0;
    checked.bValid = false;
    if (CheckAllOwners(dwAddress, wPort, uid) != 0)
        return 1;
    if (looked) {
        checked.dwAddress = dwAddress;
        checked.wPort = wPort;
        checked.wOwnPort = wOwnPort;
        checked.dwInode = inode;
        checked.dwTick = now;
        checked.bValid = true;
    }
    return 0;
}

// ---- the endpoint -----------------------------------------------------------------------

CMessageServer::CMessageServer()
    : m_dwPort(0), m_pAction(nullptr), m_iSocket(-1), m_bStarted(false), m_dwLastRefusedLine(0),
      m_bRefusedLine(false)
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
    if (port == 0) {
        ::close(fd);
        KST_FAILED();
        return 1;
    }
    m_dwPort.store(port);
    m_pAction.store(pAction);
    m_iSocket.store(fd);
    m_bRefusedLine = false;
    if (m_Selector.Start() != 0) {
        KST_FAILED();
        m_pAction.store(nullptr);
        CloseSocket();
        return 1;
    }
    m_bStarted.store(true);
    if (m_Selector.Insert(static_cast<uint32_t>(fd), this) != 0) {
        KST_FAILED();
        m_bStarted.store(false);
        CloseSocket();
        m_Selector.Stop();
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

uint32_t CMessageServer::handle_recv(uint32_t dwSocket)
{
    (void)dwSocket;
    const int fd = m_iSocket.load();
    if (fd < 0 || !m_bStarted.load())
        return 0;
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    // MSG_TRUNC: the real size of the datagram, however much of it the buffer holds.
    ssize_t n = ::recvfrom(fd, m_abyReceive, sizeof m_abyReceive, MSG_TRUNC | MSG_DONTWAIT,
                           reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0) {
        const int err = errno;
        if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR || !m_bStarted.load())
            return 0;
        KST_SOCKERR(fd, err);
        KST_FAILED_AS(kHandleRecvName);
        ZEP_System::CUtility::Sleep(10);
        return 0;
    }
    if (fromLength < sizeof from || from.sin_family != AF_INET) {
        RefusedSender(0, 0);
        return 0;
    }
    const uint32_t address = ntohl(from.sin_addr.s_addr);
    const uint32_t port = ntohs(from.sin_port);
    if (CheckConsoleSender(address, static_cast<uint16_t>(port), GetPort()) != 0) {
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
