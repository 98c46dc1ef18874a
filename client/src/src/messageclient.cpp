#include "messageclient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "socketfacade.h"
#include "trace.h"
#include "utility.h"

namespace ZEP_NWCommunicationEngine {

// ---- the UDP client end ------------------------------------------------------------------

CMessageClient::CMessageClient() : m_dwAddress(0), m_dwPort(0), m_pAction(nullptr), m_iSocket(-1), m_bStarted(false)
{
    memset(m_abyReceive, 0, sizeof m_abyReceive);
    memset(m_abySend, 0, sizeof m_abySend);
}

CMessageClient::~CMessageClient()
{
    Stop();
}

uint32_t CMessageClient::Start(const char* pszAddress, uint32_t dwPort, IMessageAction* pAction)
{
    if (m_bStarted.load() || pszAddress == nullptr || dwPort == 0 || dwPort > 0xFFFF) {
        KST_FAILED();
        return 1;
    }
    ZEP_System::CSocketFacade facade;
    const uint32_t address = facade.ChangeIpAddress(pszAddress);
    if (address == 0) {
        KST_FAILED();
        return 1;
    }
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        KST_SYSERR(errno);
        KST_FAILED();
        return 1;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    to.sin_port = htons(static_cast<uint16_t>(dwPort));
    // Connected: only the server's datagrams arrive.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        KST_SYSERR(errno);
        ::close(fd);
        KST_FAILED();
        return 1;
    }
    m_dwAddress = address;
    m_dwPort = dwPort;
    m_pAction.store(pAction);
    m_iSocket.store(fd);
    m_bStarted.store(true);
    if (m_Thread.Start(this) != 0) {
        m_bStarted.store(false);
        m_iSocket.store(-1);
        ::close(fd);
        KST_FAILED();
        return 1;
    }
    return 0;
}

uint32_t CMessageClient::Stop()
{
    if (!m_bStarted.exchange(false))
        return 0;
    const int fd = m_iSocket.load();
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
    m_Thread.Stop();
    m_iSocket.store(-1);
    if (fd >= 0)
        ::close(fd);
    m_pAction.store(nullptr);
    return 0;
}

uint32_t CMessageClient::Send(const void* pText, uint32_t dwLength)
{
    const int fd = m_iSocket.load();
    if (!m_bStarted.load() || fd < 0)
        return 1;
    const uint32_t length = m_SendHeader.EncodeFrame(m_SendArchive, m_abySend, sizeof m_abySend, pText, dwLength);
    if (length == 0)
        return 1;
    ssize_t n = ::send(fd, m_abySend, length, MSG_NOSIGNAL);
    if (n < 0 || static_cast<uint32_t>(n) != length) {
        KST_SOCKERR(fd, errno);
        return 1;
    }
    return 0;
}

uint32_t CMessageClient::RunTask()
{
    handle_recv();
    return 0;
}

uint32_t CMessageClient::handle_recv()
{
    const int fd = m_iSocket.load();
    if (fd < 0 || !m_bStarted.load())
        return 0;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0)
        return 0; // a stop is noticed within the wait
    ssize_t n = ::recv(fd, m_abyReceive, sizeof m_abyReceive, MSG_TRUNC | MSG_DONTWAIT);
    if (n < 0) {
        if (errno == EAGAIN || errno == EINTR || !m_bStarted.load())
            return 0;
        ZEP_System::CUtility::Sleep(10);
        KST_FAILED();
        return 0;
    }
    if (m_ReceiveHeader.DecodeFrame(m_ReceiveArchive, m_abyReceive, static_cast<uint32_t>(n)) != 0) {
        if (!m_bStarted.load())
            return 0;
        ZEP_System::CUtility::Sleep(10);
        KST_FAILED();
        return 0;
    }
    IMessageAction* action = m_pAction.load();
    if (action == nullptr)
        return 0;
    const uint32_t length = m_ReceiveHeader.TerminateText();
    action->OnMessage(m_ReceiveHeader.GetText(), length + 1, m_dwAddress, m_dwPort);
    return 0;
}

} // namespace ZEP_NWCommunicationEngine

namespace ZEP_CommandRPC {

// ---- the console tool's client ----------------------------------------------------------

CCommandRPCClient::~CCommandRPCClient()
{
    Stop();
}

uint32_t CCommandRPCClient::Start(const char* pszAddress, uint32_t dwPort)
{
    return m_Client.Start(pszAddress, dwPort, this);
}

uint32_t CCommandRPCClient::Stop()
{
    return m_Client.Stop();
}

uint32_t CCommandRPCClient::Send(const void* pText, uint32_t dwLength)
{
    return m_Client.Send(pText, dwLength);
}

uint32_t CCommandRPCClient::OnMessage(const char* pszText, uint32_t dwLength, uint32_t dwAddress, uint32_t dwPort)
{
    (void)dwLength;
    (void)dwAddress;
    (void)dwPort;
    ZEP_System::Trace("%s\n", pszText);
    return 0;
}

// ---- named objects ---------------------------------------------------------------------

namespace {

constexpr uint32_t kOffRoles = 0;
constexpr uint32_t kOffFull = 4;
constexpr uint32_t kOffMailbox = 8;
constexpr uint32_t kOffWrite = 264;
constexpr uint32_t kOffRead = 268;
constexpr uint32_t kOffRing = 272;
constexpr uint32_t kWaitStep = 100; // ms between two looks at the channel's state

// "/kst<euid>_<name>_<index>": the user's own name space.
bool ObjectName(const char* pszName, uint32_t dwIndex, char* pszOut, size_t size)
{
    if (pszName == nullptr || strchr(pszName, '/') != nullptr)
        return false;
    int n = snprintf(pszOut, size, "/kst%u_%s_%u", static_cast<unsigned>(::geteuid()), pszName,
                     static_cast<unsigned>(dwIndex));
    return n > 0 && static_cast<size_t>(n) < size;
}

// An object another user made, or that others may open, is not joined.
bool OwnedAndPrivate(const struct stat& st)
{
    return st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// Where the system keeps a named object: semaphores as "sem.<name>", blocks as "<name>".
void ObjectPath(const char* pszObject, bool bEvent, char* pszOut, size_t size)
{
    snprintf(pszOut, size, "/dev/shm/%s%s", bEvent ? "sem." : "", pszObject + 1);
}

// The lock of one byte of an open block, held by this open file (not the process), so
// two ends in one process see each other: take it, or ask whether another holds it.
struct flock RoleLock(uint32_t dwRole)
{
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(dwRole);
    lock.l_len = 1;
    return lock;
}

bool TakeRoleLock(int fd, uint32_t dwRole)
{
    struct flock lock = RoleLock(dwRole);
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool RoleLockHeld(int fd, uint32_t dwRole)
{
    struct flock lock = RoleLock(dwRole);
    if (::fcntl(fd, F_OFD_GETLK, &lock) != 0)
        return true; // cannot tell: take it as alive, nothing is removed or joined wrongly
    return lock.l_type != F_UNLCK;
}

// Removes a semaphore of this user that a dead command end left: true removed or none
// there, false when it is another user's (or no file).
bool RemoveOwnEvent(const char* pszName, uint32_t dwIndex)
{
    char name[128];
    char path[160];
    if (!ObjectName(pszName, dwIndex, name, sizeof name))
        return false;
    ObjectPath(name, true, path, sizeof path);
    struct stat st {};
    if (::lstat(path, &st) != 0)
        return errno == ENOENT;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    return ::sem_unlink(name) == 0 || errno == ENOENT;
}

} // namespace

CNamedEvent::CNamedEvent() : m_hEvent(nullptr)
{
    m_szName[0] = '\0';
}

CNamedEvent::~CNamedEvent()
{
    Close(false);
}

uint32_t CNamedEvent::Open(const char* pszName, uint32_t dwIndex, bool bCreate)
{
    if (m_hEvent != nullptr || !ObjectName(pszName, dwIndex, m_szName, sizeof m_szName))
        return 1;
    if (bCreate) {
        sem_t* event = ::sem_open(m_szName, O_CREAT | O_EXCL, 0600, 0);
        if (event == SEM_FAILED) {
            const bool exists = errno == EEXIST;
            m_szName[0] = '\0';
            return exists ? 3 : 1;
        }
        m_hEvent = event;
        return 0;
    }
    // A named semaphore lives in /dev/shm as "sem.<name>": its owner and mode are checked
    // there, and no link is followed.
    char path[160];
    ObjectPath(m_szName, true, path, sizeof path);
    struct stat st {};
    if (::lstat(path, &st) != 0 || !S_ISREG(st.st_mode) || !OwnedAndPrivate(st)) {
        m_szName[0] = '\0';
        return 1;
    }
    sem_t* event = ::sem_open(m_szName, 0);
    if (event == SEM_FAILED) {
        m_szName[0] = '\0';
        return 1;
    }
    m_hEvent = event;
    return 2;
}

uint32_t CNamedEvent::Signal()
{
    if (m_hEvent == nullptr)
        return 1;
    return ::sem_post(m_hEvent) == 0 ? 0 : 1;
}

uint32_t CNamedEvent::Wait(uint32_t dwMilliseconds)
{
    if (m_hEvent == nullptr)
        return 1;
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += dwMilliseconds / 1000;
    until.tv_nsec += static_cast<long>(dwMilliseconds % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    for (;;) {
        if (::sem_timedwait(m_hEvent, &until) == 0)
            return 0;
        if (errno == EINTR)
            continue;
        return errno == ETIMEDOUT ? 2 : 1;
    }
}

uint32_t CNamedEvent::Close(bool bUnlink)
{
    if (m_hEvent == nullptr)
        return 1;
    ::sem_close(m_hEvent);
    m_hEvent = nullptr;
    if (bUnlink)
        ::sem_unlink(m_szName);
    m_szName[0] = '\0';
    return 0;
}

CSharedMemory::CSharedMemory() : m_iHandle(-1), m_pView(nullptr), m_dwSize(0)
{
    m_szName[0] = '\0';
}

CSharedMemory::~CSharedMemory()
{
    Close(false);
}

uint32_t CSharedMemory::Open(const char* pszName, uint32_t dwSize, uint32_t dwIndex, bool bCreate)
{
    if (m_iHandle >= 0 || dwSize == 0 || !ObjectName(pszName, dwIndex, m_szName, sizeof m_szName))
        return 1;
    int fd = bCreate ? ::shm_open(m_szName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)
                     : ::shm_open(m_szName, O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) {
        const bool exists = bCreate && errno == EEXIST;
        m_szName[0] = '\0';
        return exists ? 3 : 1;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && OwnedAndPrivate(st);
    // The maker holds the command end's lock before the block has its size: a block of
    // full size whose lock is free was left by a command end that is gone.
    if (ok && bCreate)
        ok = TakeRoleLock(fd, 0);
    if (ok && bCreate)
        ok = ::ftruncate(fd, dwSize) == 0;
    else if (ok)
        ok = static_cast<uint64_t>(st.st_size) == dwSize;
    void* view = ok ? ::mmap(nullptr, dwSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (view == MAP_FAILED) {
        if (bCreate)
            ::shm_unlink(m_szName);
        ::close(fd);
        m_szName[0] = '\0';
        return 1;
    }
    m_iHandle = fd;
    m_pView = static_cast<uint8_t*>(view);
    m_dwSize = dwSize;
    return 0;
}

uint32_t CSharedMemory::Write(uint32_t dwOffset, const void* pData, uint32_t dwCount)
{
    if (m_pView == nullptr || static_cast<uint64_t>(dwOffset) + dwCount > m_dwSize)
        return 1;
    memcpy(m_pView + dwOffset, pData, dwCount);
    return 0;
}

uint32_t CSharedMemory::Read(uint32_t dwOffset, void* pData, uint32_t dwCount)
{
    if (m_pView == nullptr || static_cast<uint64_t>(dwOffset) + dwCount > m_dwSize)
        return 1;
    memcpy(pData, m_pView + dwOffset, dwCount);
    return 0;
}

bool CSharedMemory::HoldRole(uint32_t dwRole)
{
    return m_iHandle >= 0 && TakeRoleLock(m_iHandle, dwRole);
}

bool CSharedMemory::RoleHeld(uint32_t dwRole) const
{
    return m_iHandle >= 0 && RoleLockHeld(m_iHandle, dwRole);
}

uint32_t CSharedMemory::Close(bool bUnlink)
{
    if (m_iHandle < 0)
        return 1;
    // The name goes while the lock is still held: nobody takes the block for a dead one.
    if (bUnlink)
        ::shm_unlink(m_szName);
    if (m_pView != nullptr)
        ::munmap(m_pView, m_dwSize);
    ::close(m_iHandle);
    m_pView = nullptr;
    m_iHandle = -1;
    m_dwSize = 0;
    m_szName[0] = '\0';
    return 0;
}

// ---- the channel ---------------------------------------------------------------------

CSharedMemoryChannel::CSharedMemoryChannel() : m_bOpen(false), m_bClosing(false), m_dwRole(0), m_pBlock(nullptr)
{
}

CSharedMemoryChannel::~CSharedMemoryChannel()
{
    Close();
}

uint32_t* CSharedMemoryChannel::Word(uint32_t dwOffset) const
{
    return reinterpret_cast<uint32_t*>(m_pBlock + dwOffset);
}

bool CSharedMemoryChannel::PeerPresent() const
{
    const uint32_t roles = __atomic_load_n(Word(kOffRoles), __ATOMIC_ACQUIRE);
    if ((roles & (1u << (1 - m_dwRole))) == 0)
        return false;
    // A command end that died leaves its role word set; its lock tells.
    return m_dwRole != ROLE_CONSOLE || m_Memory.RoleHeld(ROLE_COMMAND);
}

uint32_t CSharedMemoryChannel::RemoveDeadChannel(const char* pszName)
{
    char name[128];
    char path[160];
    if (!ObjectName(pszName, 4, name, sizeof name))
        return 1;
    const int fd = ::shm_open(name, O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0)
        return errno == ENOENT ? 0 : 1;
    ObjectPath(name, false, path, sizeof path);
    struct stat st {};
    struct stat named {};
    // Ours, of full size (its maker locked it before sizing it), its lock free, and still
    // the object of that name while the lock is ours.
    const bool dead = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && st.st_size == BLOCK_SIZE &&
                      TakeRoleLock(fd, ROLE_COMMAND) && ::lstat(path, &named) == 0 && named.st_dev == st.st_dev &&
                      named.st_ino == st.st_ino;
    bool removed = dead;
    for (uint32_t i = 1; removed && i <= 3; ++i)
        removed = RemoveOwnEvent(pszName, i);
    // The block's name goes last: while it stands, no other command end starts making.
    if (removed)
        ::shm_unlink(name);
    ::close(fd);
    return removed ? 0 : 1;
}

uint32_t CSharedMemoryChannel::MakeObjects(const char* pszName)
{
    // The block first: its lock is what tells a live channel from a dead one.
    uint32_t result = m_Memory.Open(pszName, BLOCK_SIZE, 4, true);
    if (result == 3 && RemoveDeadChannel(pszName) == 0)
        result = m_Memory.Open(pszName, BLOCK_SIZE, 4, true);
    if (result != 0)
        return 1;
    for (uint32_t i = 0; i < 3; ++i) {
        result = m_aEvent[i].Open(pszName, i + 1, true);
        // Left without its block by a command end that died: the block's lock is ours now.
        if (result == 3 && RemoveOwnEvent(pszName, i + 1))
            result = m_aEvent[i].Open(pszName, i + 1, true);
        if (result != 0) {
            CloseObjects(true);
            return 1;
        }
    }
    return 0;
}

void CSharedMemoryChannel::CloseObjects(bool bUnlink)
{
    for (CNamedEvent& event : m_aEvent)
        event.Close(bUnlink);
    m_Memory.Close(bUnlink);
    m_pBlock = nullptr;
}

uint32_t CSharedMemoryChannel::Open(const char* pszName, uint32_t dwRole)
{
    if (m_bOpen.load() || pszName == nullptr || strlen(pszName) > CHANNEL_NAME_MAX || pszName[0] == '\0' ||
        dwRole > ROLE_CONSOLE)
        return 1;
    const bool create = dwRole == ROLE_COMMAND;
    if (create) {
        if (MakeObjects(pszName) != 0)
            return 1;
    } else {
        for (uint32_t i = 0; i < 3; ++i) {
            if (m_aEvent[i].Open(pszName, i + 1, false) != 2) {
                CloseObjects(false);
                return 1;
            }
        }
        if (m_Memory.Open(pszName, BLOCK_SIZE, 4, false) != 0) {
            CloseObjects(false);
            return 1;
        }
    }
    m_pBlock = m_Memory.View();
    m_dwRole = dwRole;
    if (create) {
        memset(m_pBlock, 0, BLOCK_SIZE);
        m_aEvent[1].Signal(); // the mailbox is free
        __atomic_store_n(Word(kOffRoles), 1u << ROLE_COMMAND, __ATOMIC_RELEASE);
    } else {
        // A live command end, and no live console end: a console role left set by an end
        // that died is taken over, since its lock is free.
        bool claimed = m_Memory.RoleHeld(ROLE_COMMAND) && m_Memory.HoldRole(ROLE_CONSOLE);
        uint32_t roles = __atomic_load_n(Word(kOffRoles), __ATOMIC_ACQUIRE);
        while (claimed && (roles & (1u << ROLE_COMMAND)) != 0) {
            if (__atomic_compare_exchange_n(Word(kOffRoles), &roles, roles | (1u << ROLE_CONSOLE), false,
                                            __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
                break;
        }
        if (!claimed || (roles & (1u << ROLE_COMMAND)) == 0) {
            CloseObjects(false);
            return 1;
        }
    }
    m_bClosing.store(false);
    m_bOpen.store(true);
    return 0;
}

uint32_t CSharedMemoryChannel::BeginClose()
{
    if (!m_bOpen.load())
        return 1;
    m_bClosing.store(true);
    // Only this end's own reader waits on its event.
    m_aEvent[m_dwRole == ROLE_COMMAND ? 0 : 2].Signal();
    return 0;
}

uint32_t CSharedMemoryChannel::Close()
{
    if (!m_bOpen.exchange(false))
        return 1;
    m_bClosing.store(true);
    __atomic_fetch_and(Word(kOffRoles), ~(1u << m_dwRole), __ATOMIC_ACQ_REL);
    // The command end made the objects and takes their names away.
    CloseObjects(m_dwRole == ROLE_COMMAND);
    return 0;
}

uint32_t CSharedMemoryChannel::WaitUsable(CNamedEvent& event, bool bNeedPeer)
{
    for (;;) {
        if (!m_bOpen.load() || m_bClosing.load())
            return 1;
        if (bNeedPeer && !PeerPresent())
            return 1;
        const uint32_t result = event.Wait(kWaitStep);
        if (result == 0)
            return (!m_bOpen.load() || m_bClosing.load()) ? 1 : 0;
        if (result != 2)
            return 1;
    }
}

uint32_t CSharedMemoryChannel::WriteRequest(const void* pData, uint32_t dwLength)
{
    if (dwLength > REQUEST_SIZE || !m_bOpen.load() || (pData == nullptr && dwLength != 0))
        return 1;
    if (WaitUsable(m_aEvent[1], true) != 0)
        return 1;
    if (__atomic_load_n(Word(kOffFull), __ATOMIC_ACQUIRE) != 0) {
        m_aEvent[1].Signal();
        return 1;
    }
    memset(m_pBlock + kOffMailbox, 0, REQUEST_SIZE);
    if (dwLength > 0)
        memcpy(m_pBlock + kOffMailbox, pData, dwLength);
    __atomic_store_n(Word(kOffFull), 1u, __ATOMIC_RELEASE);
    m_aEvent[0].Signal();
    return 0;
}

uint32_t CSharedMemoryChannel::ReadRequest(void* pBuffer, uint32_t dwLength)
{
    if (dwLength > REQUEST_SIZE || !m_bOpen.load() || pBuffer == nullptr)
        return 1;
    if (WaitUsable(m_aEvent[0], false) != 0)
        return 1;
    if (__atomic_load_n(Word(kOffFull), __ATOMIC_ACQUIRE) != 1)
        return 1;
    memcpy(pBuffer, m_pBlock + kOffMailbox, dwLength);
    __atomic_store_n(Word(kOffFull), 0u, __ATOMIC_RELEASE);
    m_aEvent[1].Signal();
    return 0;
}

uint32_t CSharedMemoryChannel::WriteReply(const void* pData, uint32_t dwLength)
{
    if (dwLength > REPLY_SIZE || !m_bOpen.load() || (pData == nullptr && dwLength != 0))
        return 1;
    const uint32_t write = __atomic_load_n(Word(kOffWrite), __ATOMIC_ACQUIRE);
    const uint32_t read = __atomic_load_n(Word(kOffRead), __ATOMIC_ACQUIRE);
    if (write >= REPLY_SLOTS || read >= REPLY_SLOTS)
        return 1; // not a block this channel wrote
    const uint32_t next = (write + 1) % REPLY_SLOTS;
    if (next == read)
        return 1; // full: one slot stays free, nothing unread is overwritten
    uint8_t* slot = m_pBlock + kOffRing + write * REPLY_SIZE;
    memset(slot, 0, REPLY_SIZE);
    if (dwLength > 0)
        memcpy(slot, pData, dwLength);
    __atomic_store_n(Word(kOffWrite), next, __ATOMIC_RELEASE);
    m_aEvent[2].Signal();
    return 0;
}

uint32_t CSharedMemoryChannel::ReadReply(void* pBuffer, uint32_t dwLength)
{
    if (dwLength > REPLY_SIZE || !m_bOpen.load() || pBuffer == nullptr)
        return 1;
    if (WaitUsable(m_aEvent[2], false) != 0)
        return 1;
    const uint32_t write = __atomic_load_n(Word(kOffWrite), __ATOMIC_ACQUIRE);
    const uint32_t read = __atomic_load_n(Word(kOffRead), __ATOMIC_ACQUIRE);
    if (write >= REPLY_SLOTS || read >= REPLY_SLOTS || read == write)
        return 1;
    memcpy(pBuffer, m_pBlock + kOffRing + read * REPLY_SIZE, dwLength);
    __atomic_store_n(Word(kOffRead), (read + 1) % REPLY_SLOTS, __ATOMIC_RELEASE);
    return 0;
}

} // namespace ZEP_CommandRPC
