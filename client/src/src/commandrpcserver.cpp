/*
 * Serves a text console over datagrams. A received line reaches OnMessage, is split into tokens,
 * and runs either a control command such as cd or ls, or a method of the interface entered with
 * cd. Send goes the other way and carries output to the current peer, which is the last sender
 * adopted or the one set by SetPeer. m_SendLock guards changes to the peer and to the stopping
 * flag, while m_PauseLock serves only the waits of Pause. Start fills the command table and clears
 * the flags before messages can arrive, and Stop undoes this in a fixed order.
 */
#include "commandrpcserver.h"

#include <cstring>
#include <strings.h>

#include "trace.h"
#include "utility.h"

namespace ZEP_CommandRPC {

// ---- the token list ------------------------------------------------------------------

CCommandToken::CCommandToken() : m_dwCount(0), m_dwFirstEnd(0)
{
    memset(m_aszToken, 0, sizeof m_aszToken);
}

CCommandToken::CCommandToken(const char* pszText, const char* pszSeparators, const char* pszDropped)
    : CCommandToken()
{
    Split(pszText, pszSeparators, pszDropped);
}

CCommandToken::~CCommandToken()
{
    m_dwCount = 0;
}

uint32_t CCommandToken::Get(uint32_t i, const char** ppszToken) const
{
    if (i >= m_dwCount || ppszToken == nullptr)
        return 1;
    *ppszToken = m_aszToken[i];
    return 0;
}

// Returns 1 only for null or empty text. Text made up of separators alone returns 0 with no
// tokens, so callers have to look at Count() too. With ',' as the only separator, "ab,,cd" gives
// "ab" and "cd", and m_dwFirstEnd is 2.
uint32_t CCommandToken::Split(const char* pszText, const char* pszSeparators, const char* pszDropped)
{
    m_dwCount = 0;
    m_dwFirstEnd = 0;
    if (pszText == nullptr || pszText[0] == '\0')
        return 1;
    if (pszSeparators == nullptr)
        pszSeparators = "";
    if (pszDropped == nullptr)
        pszDropped = "";
    char work[TOKEN_SIZE];
    uint32_t used = 0;
    // Ends the working token at offset `at` of the text: trimmed, stored when not empty.
    auto finish = [&](uint32_t at) {
        uint32_t begin = 0;
        uint32_t end = used;
        while (begin < end && IsBlank(work[begin]))
            ++begin;
        while (end > begin && IsBlank(work[end - 1]))
            --end;
        // Empty tokens are skipped, so repeated or leading separators do not use up entries.
        if (end > begin) {
            memcpy(m_aszToken[m_dwCount], work + begin, end - begin);
            m_aszToken[m_dwCount][end - begin] = '\0';
            // The offset counts characters of the original text, dropped ones included, so a
            // caller can add it to its own pointer to reach the rest of the line.
            if (m_dwCount == 0)
                m_dwFirstEnd = at;
            ++m_dwCount;
        }
        used = 0;
    };
    uint32_t i = 0;
    for (; pszText[i] != '\0'; ++i) {
        // finish writes to m_aszToken[m_dwCount] without a check of its own, so a full list has to
        // end the loop here; the remaining text is ignored.
        if (m_dwCount >= TOKEN_MAX)
            return 0;
        const char c = pszText[i];
        // strchr also matches the terminating zero, but the loop condition keeps c from being
        // zero. A character in both sets is dropped and does not separate.
        if (strchr(pszDropped, c) != nullptr)
            continue;
        if (strchr(pszSeparators, c) != nullptr) {
            finish(i);
            continue;
        }
        // One byte stays free for the terminator; the excess of an overlong token is discarded up
        // to the next separator.
        if (used < TOKEN_SIZE - 1)
            work[used++] = c;
    }
    if (m_dwCount < TOKEN_MAX)
        finish(i);
    return 0;
}

// ---- the server ---------------------------------------------------------------------

CCommandRPCServer::CCommandRPCServer()
    : m_dwPeerAddress(0), m_dwPeerPort(0), m_bPeerKnown(false), m_dwPeerChecked(0), m_dwControlCount(0),
      m_bStarted(false),
      m_bStopping(false)
{
    memset(m_szInterface, 0, sizeof m_szInterface);
    memset(m_aControl, 0, sizeof m_aControl);
    m_SendLock.create();
}

CCommandRPCServer::~CCommandRPCServer()
{
    // Stop takes m_SendLock, so it has to finish before the lock is destroyed.
    if (m_bStarted.load())
        Stop();
    m_SendLock.destroy();
}

// Each caller holds m_SendLock. The flag is written last with release order, to pair with the
// acquire load in Send. A zero address or port means there is no peer.
void CCommandRPCServer::StorePeer(uint32_t dwAddress, uint32_t dwPort)
{
    m_dwPeerAddress.store(dwAddress);
    m_dwPeerPort.store(dwPort);
    m_bPeerKnown.store(dwAddress != 0 && dwPort != 0, std::memory_order_release);
}

void CCommandRPCServer::SetPeer(uint32_t dwAddress, uint16_t wPort)
{
    ZEP_System::CGuard guard(&m_SendLock);
    StorePeer(dwAddress, wPort);
    // Not looked up yet: the first line looks.
    m_dwPeerChecked = ZEP_System::CUtility::GetTickCount() - PEER_RECHECK_MS;
}

// Called with m_SendLock held. It repeats the lookup at most once per PEER_RECHECK_MS and forgets
// the peer when the lookup fails.
bool CCommandRPCServer::PeerStillOurs(uint32_t dwAddress, uint32_t dwPort)
{
    const uint32_t now = ZEP_System::CUtility::GetTickCount();
    // The unsigned difference stays right when the tick counter wraps: a check at 0xFFFFFFF0 and a
    // now of 0x10 are 32 apart.
    if (now - m_dwPeerChecked < PEER_RECHECK_MS)
        return true;
    if (m_MessageServer.CheckSender(dwAddress, dwPort) != 0) {
        StorePeer(0, 0);
        // Local only: a mirrored line here would come back to Send.
        ZEP_System::TraceLocal("[Brannock] %s %s %d peer %u.%u.%u.%u:%u dropped\n", __FILE__, KST_FUNC, __LINE__,
                               dwAddress >> 24, (dwAddress >> 16) & 0xFF, (dwAddress >> 8) & 0xFF, dwAddress & 0xFF,
                               dwPort);
        return false;
    }
    m_dwPeerChecked = now;
    return true;
}

uint32_t CCommandRPCServer::Start()
{
    return Start(FIRST_PORT, LAST_PORT);
}

uint32_t CCommandRPCServer::Start(uint16_t wFirst, uint16_t wLast)
{
    if (m_bStarted.load()) {
        KST_FAILED(); // one console per library: a second start would bind a second port
        return 1;
    }
    static const tagControlCommand kControls[CONTROL_MAX] = {
        {"exit", &CCommandRPCServer::Exit},
        {"cd", &CCommandRPCServer::ChangeInterface},
        {"dir", &CCommandRPCServer::ListInterface},
        {"ls", &CCommandRPCServer::ListInterface},
        {"echo", &CCommandRPCServer::Echo},
    };
    for (uint32_t i = 0; i < CONTROL_MAX; ++i)
        m_aControl[i] = kControls[i];
    m_dwControlCount = CONTROL_MAX;
    memset(m_szInterface, 0, sizeof m_szInterface);
    {
        ZEP_System::CGuard guard(&m_SendLock);
        StorePeer(0, 0);
        m_bStopping.store(false);
    }
    // The message server is given this object as its receiver, so the table, peer and stopping
    // flag have to be ready before it starts.
    if (m_MessageServer.Start(wFirst, wLast, this) != 0) {
        KST_FAILED();
        return 1;
    }
    m_bStarted.store(true);
    ZEP_System::TraceLocal("command rpc server process %u port:%u.\n", ZEP_System::CUtility::GetCurrentProcessId(),
                           static_cast<unsigned>(m_MessageServer.GetPort()));
    return 0;
}

uint32_t CCommandRPCServer::Stop()
{
    {
        // From here on no line is mirrored and no sender is adopted.
        ZEP_System::CGuard guard(&m_SendLock);
        m_bStopping.store(true);
        StorePeer(0, 0);
    }
    {
        // A waiter holds this lock between testing the flag and going to sleep. Taking it here,
        // after the flag was set, means the wake-up cannot fall into that gap.
        std::lock_guard<std::mutex> lock(m_PauseLock);
        m_PauseWake.notify_all();
    }
    m_MessageServer.Stop();
    m_dwControlCount = 0;
    m_bStarted.store(false);
    return 0;
}

// Returns early once Stop has set m_bStopping, and at once if it was set beforehand.
void CCommandRPCServer::Pause(uint32_t dwMilliseconds)
{
    std::unique_lock<std::mutex> lock(m_PauseLock);
    m_PauseWake.wait_for(lock, std::chrono::milliseconds(dwMilliseconds), [this] { return m_bStopping.load(); });
}

uint32_t CCommandRPCServer::Send(const void* pData, uint32_t dwLength)
{
    // A cheap test without the lock for the common case of no peer; the values are read again
    // under the lock because they may change in between.
    if (!m_bPeerKnown.load(std::memory_order_acquire))
        return 1;
    ZEP_System::CGuard guard(&m_SendLock);
    const uint32_t address = m_dwPeerAddress.load();
    const uint32_t port = m_dwPeerPort.load();
    if (address == 0 || port == 0 || m_bStopping.load() || !PeerStillOurs(address, port))
        return 1;
    return m_MessageServer.Send(pData, dwLength, address, port);
}

// Returns 0 for a handled line or one that starts with a newline, and 1 for anything rejected.
// Only a line that yields a token can make its sender the new peer.
uint32_t CCommandRPCServer::OnMessage(const char* pszText, uint32_t dwLength, uint32_t dwAddress, uint32_t dwPort)
{
    (void)dwLength;
    if (pszText == nullptr)
        return 1;
    if (pszText[0] == '\n')
        return 0;
    if (m_Token.Split(pszText, CCommandToken::kSeparators, CCommandToken::kDropped) != 0 || m_Token.Count() == 0) {
        ZEP_System::ConsoleTrace("error: invalid command:%s.\n", pszText);
        return 1;
    }
    // Only the port is compared: another address on the peer's port does not take over.
    if (dwPort != m_dwPeerPort.load()) {
        ZEP_System::CGuard guard(&m_SendLock);
        // Tested under the lock, so a message that arrives during Stop cannot bring back a peer
        // that Stop has cleared.
        if (!m_bStopping.load()) {
            StorePeer(dwAddress, dwPort);
            m_dwPeerChecked = ZEP_System::CUtility::GetTickCount(); // its datagram was just checked
        }
    }
    Handler handler = nullptr;
    // Control commands are looked up first, so an interface method with the same name could not be
    // reached from the console.
    if (FindControl(m_Token.At(0), &handler) == 0) {
        if ((this->*handler)(m_Token) == 0)
            return 0;
        ZEP_System::ConsoleTrace("error: invalid parameter:%s.\n", pszText);
        return 1;
    }
    if (m_szInterface[0] == '\0') {
        ZEP_System::ConsoleTrace("error: invalid command:%s.\n", pszText);
        return 1;
    }
    // The rest of the line starts at the separator after the method name; the interface splits it
    // again, and the leading separator yields no token.
    const char* arguments = pszText + m_Token.FirstEnd();
    return m_InterfaceSet.Call(m_szInterface, m_Token.At(0), arguments) != 0 ? 1 : 0;
}

uint32_t CCommandRPCServer::FindControl(const char* pszName, Handler* pHandler)
{
    if (pszName == nullptr)
        return 1;
    // The count is 0 before Start and after Stop, so no command is found at those times.
    for (uint32_t i = 0; i < m_dwControlCount; ++i) {
        if (strcasecmp(m_aControl[i].pszName, pszName) != 0)
            continue;
        if (pHandler != nullptr)
            *pHandler = m_aControl[i].pfnHandler;
        return 0;
    }
    return 1;
}

uint32_t CCommandRPCServer::Exit(CCommandToken& tokens)
{
    (void)tokens;
    return 0;
}

uint32_t CCommandRPCServer::ChangeInterface(CCommandToken& tokens)
{
    // Token 0 is the command itself, so an argument needs a count of at least 2.
    if (tokens.Count() < 2)
        return 1;
    const char* name = tokens.At(1);
    if (strcasecmp(name, "..") == 0 || strcasecmp(name, "/") == 0) {
        memset(m_szInterface, 0, sizeof m_szInterface);
        ZEP_System::ConsoleTrace("enter:%s\n", "/");
        return 0;
    }
    // Checked before the current name is wiped, so an unknown name leaves the console where it
    // was.
    if (m_InterfaceSet.Exists(name) != 0)
        return 1;
    memset(m_szInterface, 0, sizeof m_szInterface);
    // The copy stops one byte short of the array, and the memset above supplies the terminator.
    memcpy(m_szInterface, name, strnlen(name, sizeof m_szInterface - 1));
    ZEP_System::ConsoleTrace("enter:%s\n", m_szInterface);
    return 0;
}

// A name given as argument is described wherever the console is. Without one, the entered
// interface is described, or the interfaces are listed when none is entered.
uint32_t CCommandRPCServer::ListInterface(CCommandToken& tokens)
{
    if (tokens.Count() == 1 && m_szInterface[0] != '\0')
        return m_InterfaceSet.Depict(m_szInterface);
    if (tokens.Count() < 2)
        return m_InterfaceSet.List();
    return m_InterfaceSet.Depict(tokens.At(1));
}

uint32_t CCommandRPCServer::Echo(CCommandToken& tokens)
{
    for (uint32_t i = 1; i < tokens.Count(); ++i)
        ZEP_System::Trace("%s ", tokens.At(i));
    ZEP_System::Trace("process:%u thread:%u\n", ZEP_System::CUtility::GetCurrentProcessId(),
                      ZEP_System::CUtility::GetCurrentThreadId());
    return 0;
}

} // namespace ZEP_CommandRPC
