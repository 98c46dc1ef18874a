// The diagnostic console: one command line per datagram on a loopback UDP port, the
// built-in commands and the methods of the console interfaces, and the mirror that
// copies every log line to the console's peer (the sender of the last command line).
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "commandrpcinterface.h"
#include "messageserver.h"
#include "mutex.h"

namespace ZEP_CommandRPC {

// The tokens of one command line: at most 11 of at most 63 characters, none empty.
class CCommandToken {
public:
    enum : uint32_t { TOKEN_MAX = 11, TOKEN_SIZE = 64 };
    // How a command line and a method's arguments are split.
    static constexpr const char* kSeparators = " ,()";
    static constexpr const char* kDropped = ";";
    // The white space trimmed at a token's ends (and skipped before a number).
    static bool IsBlank(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    }

    CCommandToken();
    CCommandToken(const char* pszText, const char* pszSeparators, const char* pszDropped);
    ~CCommandToken();

    // 0 split, 1 no text (null or empty).
    uint32_t Split(const char* pszText, const char* pszSeparators, const char* pszDropped);
    uint32_t Count() const { return m_dwCount; }
    const char* At(uint32_t i) const { return m_aszToken[i]; }
    // 1 when i is not below the count.
    uint32_t Get(uint32_t i, const char** ppszToken) const;
    // Offset in the split text of the character that ended token 0 (a separator or the
    // terminator): where that token's arguments begin.
    uint32_t FirstEnd() const { return m_dwFirstEnd; }

private:
    uint32_t m_dwCount;
    char m_aszToken[TOKEN_MAX][TOKEN_SIZE];
    uint32_t m_dwFirstEnd;
};

class CCommandRPCServer : public ZEP_NWCommunicationEngine::IMessageAction {
public:
    using Handler = uint32_t (CCommandRPCServer::*)(CCommandToken& tokens);
    struct tagControlCommand {
        const char* pszName;
        Handler pfnHandler;
    };
    enum : uint32_t {
        FIRST_PORT = 7257,
        LAST_PORT = 7500,
        CONTROL_MAX = 5,
        INTERFACE_NAME_SIZE = 64,
        // The peer's socket is looked up again before a line is mirrored once this long
        // has passed since the last look; a peer whose socket is gone or is no longer
        // this user's is dropped then, and the line is not sent.
        PEER_RECHECK_MS = 100,
    };

    CCommandRPCServer();
    virtual ~CCommandRPCServer();
    CCommandRPCServer(const CCommandRPCServer&) = delete;
    CCommandRPCServer& operator=(const CCommandRPCServer&) = delete;

    // 0 listening on the first port of 7257-7500 that binds on 127.0.0.1, 1 failed (also
    // while started). The second form takes another range (tests).
    uint32_t Start();
    uint32_t Start(uint16_t wFirst, uint16_t wLast);
    uint32_t Stop();

    // The log mirror: 1 without sending while no peer is known (or the peer was just
    // dropped), else the frame send's result.
    uint32_t Send(const void* pData, uint32_t dwLength);

    uint32_t OnMessage(const char* pszText, uint32_t dwLength, uint32_t dwAddress, uint32_t dwPort) override;

    uint32_t FindControl(const char* pszName, Handler* pHandler);
    uint32_t Exit(CCommandToken& tokens);
    uint32_t ChangeInterface(CCommandToken& tokens);
    uint32_t ListInterface(CCommandToken& tokens);
    uint32_t Echo(CCommandToken& tokens);

    // Waits up to the time, less when the console stops meanwhile (the listings' pauses).
    void Pause(uint32_t dwMilliseconds);

    bool IsStarted() const { return m_bStarted.load(); }
    uint16_t GetPort() const { return m_MessageServer.GetPort(); }
    uint32_t GetPeerAddress() const { return m_dwPeerAddress.load(); }
    uint16_t GetPeerPort() const { return static_cast<uint16_t>(m_dwPeerPort.load()); }
    const char* GetCurrentInterface() const { return m_szInterface; }
    // An in-process peer, set without a command line (the process's own code only).
    void SetPeer(uint32_t dwAddress, uint16_t wPort);
    void ClearPeer() { SetPeer(0, 0); }
    ZEP_NWCommunicationEngine::CMessageServer& GetMessageServer() { return m_MessageServer; }

private:
    void StorePeer(uint32_t dwAddress, uint32_t dwPort);
    // Under the send lock: false when the peer's socket, looked up again at most every
    // PEER_RECHECK_MS, is gone or another user's.
    bool PeerStillOurs(uint32_t dwAddress, uint32_t dwPort);

    std::atomic<uint32_t> m_dwPeerAddress;
    std::atomic<uint32_t> m_dwPeerPort;
    std::atomic<bool> m_bPeerKnown; // spares the lock while no peer is known
    uint32_t m_dwPeerChecked;       // tick of the peer's last look-up (under the send lock)
    ZEP_NWCommunicationEngine::CMessageServer m_MessageServer;
    CCommandRPCInterfaceSet m_InterfaceSet;
    CCommandToken m_Token;
    char m_szInterface[INTERFACE_NAME_SIZE];
    tagControlCommand m_aControl[CONTROL_MAX];
    uint32_t m_dwControlCount;
    ZEP_System::CMutex m_SendLock; // orders every send with every change of the peer
    std::atomic<bool> m_bStarted;
    std::atomic<bool> m_bStopping;
    std::mutex m_PauseLock;
    std::condition_variable m_PauseWake;
};

} // namespace ZEP_CommandRPC
