// The other end of the console: a UDP client of the console's frame, and a channel over
// named shared memory with a command end and a console end. The library itself never
// builds any of these; the console tool does.
//
// The channel's named objects belong to one user: each name is "/kst<euid>_<name>_<n>"
// (1 request posted, 2 mailbox free, 3 reply posted, 4 the shared block), made with mode
// 0600 by the command end alone (exclusively: a second command end is refused) and
// removed when it closes. The console end opens them only when they are its own user's
// and closed to everyone else, and each role has at most one end.
//
// Each end holds a lock on one byte of the shared block's file (byte 0 the command end,
// byte 1 the console end) for as long as it is open; the system drops it when the end's
// process ends, however it ends. So objects left by a command end that died are told
// apart from a live channel: the next command end of the same user removes them and
// makes the channel again (objects of another user are never touched), a console end
// does not join a channel whose command end is gone, and the place of a console end
// that died is free for the next.
#pragma once
#include <atomic>
#include <cstdint>
#include <semaphore.h>

#include "messageserver.h"
#include "serializebinary/serializebinary.h"
#include "template/tthread.h"

namespace ZEP_NWCommunicationEngine {

class CMessageClient {
public:
    CMessageClient();
    ~CMessageClient();
    CMessageClient(const CMessageClient&) = delete;
    CMessageClient& operator=(const CMessageClient&) = delete;

    // A datagram socket connected to the server (only its datagrams arrive); 0 or 1.
    uint32_t Start(const char* pszAddress, uint32_t dwPort, IMessageAction* pAction);
    uint32_t Stop();
    uint32_t Send(const void* pText, uint32_t dwLength);
    uint32_t handle_recv();
    uint32_t RunTask();

private:
    uint32_t m_dwAddress;
    uint32_t m_dwPort;
    uint8_t m_abyReceive[8192];
    uint8_t m_abySend[8192];
    CCommandRPCPacketHeader m_ReceiveHeader;
    CCommandRPCPacketHeader m_SendHeader;
    std::atomic<IMessageAction*> m_pAction;
    ZEP_SerializeObject::CSerializeBinary m_SendArchive;
    ZEP_SerializeObject::CSerializeBinary m_ReceiveArchive;
    std::atomic<int> m_iSocket;
    std::atomic<bool> m_bStarted;
    ZEP_System::TThread<CMessageClient> m_Thread;
};

} // namespace ZEP_NWCommunicationEngine

namespace ZEP_CommandRPC {

class CCommandRPCClient : public ZEP_NWCommunicationEngine::IMessageAction {
public:
    CCommandRPCClient() = default;
    virtual ~CCommandRPCClient();
    uint32_t Start(const char* pszAddress, uint32_t dwPort);
    uint32_t Stop();
    uint32_t Send(const void* pText, uint32_t dwLength);
    // Prints the text with "%s\n" through the main log call.
    uint32_t OnMessage(const char* pszText, uint32_t dwLength, uint32_t dwAddress, uint32_t dwPort) override;

private:
    ZEP_NWCommunicationEngine::CMessageClient m_Client;
};

// What an end of the channel hands each message it reads to.
class IChannelAction {
public:
    virtual uint32_t OnChannelData(const void* pData, uint32_t dwLength) = 0;

protected:
    ~IChannelAction() = default;
};

class CNamedEvent {
public:
    CNamedEvent();
    ~CNamedEvent();
    // 0 made, 2 opened (bCreate false), 1 failed or open already.
    uint32_t Open(const char* pszName, uint32_t dwIndex, bool bCreate);
    uint32_t Signal();
    // 0 signalled, 2 time-out, 1 error.
    uint32_t Wait(uint32_t dwMilliseconds);
    uint32_t Close(bool bUnlink);

private:
    sem_t* m_hEvent;
    char m_szName[128];
};

class CSharedMemory {
public:
    CSharedMemory();
    ~CSharedMemory();
    uint32_t Open(const char* pszName, uint32_t dwSize, uint32_t dwIndex, bool bCreate);
    uint32_t Write(uint32_t dwOffset, const void* pData, uint32_t dwCount);
    uint32_t Read(uint32_t dwOffset, void* pData, uint32_t dwCount);
    uint8_t* View() const { return m_pView; }
    // Takes the lock of a role's byte for this open: true taken, false held elsewhere.
    bool HoldRole(uint32_t dwRole);
    // True when another open (of any process) holds the lock of a role's byte.
    bool RoleHeld(uint32_t dwRole) const;
    // The name is removed before the handle is closed (and its lock given up).
    uint32_t Close(bool bUnlink);

private:
    int m_iHandle;
    uint8_t* m_pView;
    uint32_t m_dwSize;
    char m_szName[128];
};

class CSharedMemoryChannel {
public:
    enum : uint32_t {
        BLOCK_SIZE = 65808,
        REQUEST_SIZE = 256,
        REPLY_SIZE = 128,
        REPLY_SLOTS = 512,
        CHANNEL_NAME_MAX = 97,
        ROLE_COMMAND = 0,
        ROLE_CONSOLE = 1,
    };

    CSharedMemoryChannel();
    ~CSharedMemoryChannel();
    CSharedMemoryChannel(const CSharedMemoryChannel&) = delete;
    CSharedMemoryChannel& operator=(const CSharedMemoryChannel&) = delete;

    // Role 0 makes the channel (refused when it exists), role 1 joins it (refused when
    // it does not exist, is another user's or open to others, or has a console end).
    uint32_t Open(const char* pszName, uint32_t dwRole);
    // Wakes this end's blocked reader; the reads that follow answer 1. Close follows.
    uint32_t BeginClose();
    uint32_t Close();
    uint32_t WriteRequest(const void* pData, uint32_t dwLength);
    uint32_t ReadRequest(void* pBuffer, uint32_t dwLength);
    // A full ring refuses the reply (1); nothing unread is overwritten.
    uint32_t WriteReply(const void* pData, uint32_t dwLength);
    uint32_t ReadReply(void* pBuffer, uint32_t dwLength);
    bool IsOpen() const { return m_bOpen.load(); }

private:
    uint32_t* Word(uint32_t dwOffset) const;
    bool PeerPresent() const;
    // Waits for the event in short steps while the channel stays usable: 0 signalled, 1 not.
    uint32_t WaitUsable(CNamedEvent& event, bool bNeedPeer);
    void CloseObjects(bool bUnlink);
    // The command end's making of the objects, once more after removing what a dead
    // command end of this user left: 0 made, 1 not.
    uint32_t MakeObjects(const char* pszName);
    // Removes the objects of a channel whose command end is gone: 0 removed (or none
    // there), 1 left alone (the command end lives, the block is being made, or any of the
    // objects is another user's).
    static uint32_t RemoveDeadChannel(const char* pszName);

    std::atomic<bool> m_bOpen;
    std::atomic<bool> m_bClosing;
    uint32_t m_dwRole;
    uint8_t* m_pBlock;
    CNamedEvent m_aEvent[3];
    CSharedMemory m_Memory;
};

// One end of a channel with its reader thread: the command end (role 0) takes requests
// and answers into the ring, the console end (role 1) posts requests and reads the ring.
// Each message read goes to the action; Stop wakes and joins the reader before the
// block is unmapped.
template <class Self, uint32_t Role>
class TChannelEnd {
public:
    TChannelEnd() : m_pAction(nullptr) {}
    ~TChannelEnd() { Stop(); }
    TChannelEnd(const TChannelEnd&) = delete;
    TChannelEnd& operator=(const TChannelEnd&) = delete;

    uint32_t Start(const char* pszName, IChannelAction* pAction)
    {
        if (pAction == nullptr || m_pAction != nullptr)
            return 1;
        m_pAction = pAction;
        if (m_Channel.Open(pszName, Role) != 0) {
            m_pAction = nullptr;
            return 1;
        }
        if (m_Thread.Start(static_cast<Self*>(this)) != 0) {
            m_Channel.Close();
            m_pAction = nullptr;
            return 1;
        }
        return 0;
    }
    uint32_t Stop()
    {
        if (m_pAction == nullptr)
            return 0;
        m_Channel.BeginClose();
        m_Thread.Stop();
        m_Channel.Close();
        m_pAction = nullptr;
        return 0;
    }
    uint32_t Send(const void* pData, uint32_t dwLength)
    {
        if constexpr (Role == CSharedMemoryChannel::ROLE_COMMAND)
            return m_Channel.WriteReply(pData, dwLength);
        else
            return m_Channel.WriteRequest(pData, dwLength);
    }
    uint32_t RunTask()
    {
        // A request is read whole; a reply is one ring slot.
        constexpr uint32_t size = Role == CSharedMemoryChannel::ROLE_COMMAND ? CSharedMemoryChannel::REQUEST_SIZE
                                                                              : CSharedMemoryChannel::REPLY_SIZE;
        uint8_t message[size] = {};
        uint32_t result = 1;
        if constexpr (Role == CSharedMemoryChannel::ROLE_COMMAND)
            result = m_Channel.ReadRequest(message, size);
        else
            result = m_Channel.ReadReply(message, size);
        if (result == 0 && m_pAction != nullptr)
            m_pAction->OnChannelData(message, size);
        return 0;
    }

private:
    IChannelAction* m_pAction;
    CSharedMemoryChannel m_Channel;
    ZEP_System::TThread<Self> m_Thread;
};

class CCommandRPC : public TChannelEnd<CCommandRPC, CSharedMemoryChannel::ROLE_COMMAND> {
};

class CMessageRPC : public TChannelEnd<CMessageRPC, CSharedMemoryChannel::ROLE_CONSOLE> {
};

} // namespace ZEP_CommandRPC
