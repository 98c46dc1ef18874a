// The receive engine of a connection: one thread that waits for its registered sockets
// to become readable (or to fail) and calls the owner's handle_recv for each ready one.
// Every instance in the library serves one socket (N = 1).
//
// The wait is poll(2), so descriptors of any number work. Beside the sockets the wait
// watches an eventfd that Insert, Remove and Stop poke: a changed registration or a
// stop never leaves the thread blocked on a socket nobody watches any more. A socket
// that the wait reports as failed (POLLERR, POLLHUP, POLLNVAL) goes to handle_recv like
// a readable one; handle_recv's read then fails and it asks for the socket to be dropped,
// so a dead socket never keeps the loop spinning.
#pragma once
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "mutex.h"
#include "signal.h"
#include "stateline.h"
#include "template/tfixedslots.h"
#include "template/tthread.h"
#include "trace.h"

namespace ZEP_System {

template <typename T, uint32_t N>
class TSelector {
public:
    TSelector() { ResetFields(); }
    ~TSelector() { ResetFields(); }
    TSelector(const TSelector&) = delete;
    TSelector& operator=(const TSelector&) = delete;

    uint32_t Start()
    {
        if (m_byRunning.load() != 0) {
            // Owners start a stopped selector only; never run a second thread.
            KST_WARNING();
            return 0;
        }
        m_byRunning.store(1);
        m_dwCounter = 0;
        if (m_Lock.create() != 0) {
            m_byRunning.store(0);
            return 1;
        }
        m_Lock.lock();
        if (m_WakeSignal.create() != 0) {
            m_byRunning.store(0);
            m_Lock.unlock();
            m_Lock.destroy();
            return 1;
        }
        int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (fd < 0) {
            int err = errno;
            KST_SYSERR(err);
            m_byRunning.store(0);
            m_WakeSignal.destroy();
            m_Lock.unlock();
            m_Lock.destroy();
            return 1;
        }
        m_iWakeFd.store(fd);
        m_ControlState.Set(0, 57);
        m_Slots.Reset();
        if (m_Thread.Start(this) != 0) {
            m_byRunning.store(0);
            m_WakeSignal.destroy();
            CloseWakeFd();
            m_Lock.unlock();
            m_Lock.destroy();
            m_ControlState.Set(0, 66);
            return 1;
        }
        m_ControlState.Set(0, 69);
        m_Lock.unlock();
        return 0;
    }

    uint32_t Stop()
    {
        if (m_byRunning.load() == 0)
            KST_WARNING();
        m_byRunning.store(0);
        m_WakeSignal.signal();
        PokeWakeFd();
        m_ControlState.Set(0, 81);
        uint32_t result = m_Thread.Stop();
        m_ControlState.Set(0, 84);
        {
            CGuard guard(&m_Lock);
            m_WakeSignal.destroy();
            CloseWakeFd();
        }
        m_Lock.destroy();
        return result;
    }

    uint32_t Insert(uint32_t dwSocket, T* pOwner)
    {
        if (m_byRunning.load() == 0) {
            KST_TRACE_U32(dwSocket);
            return 1;
        }
        {
            CGuard guard(&m_Lock);
            uint32_t index = 0;
            if (m_Slots.Insert(&index, dwSocket) != 0)
                return 1;
            ++m_dwCounter;
            m_adwSerial[index] = m_dwCounter;
            m_apOwner[index] = pOwner;
            PokeWakeFd();
        }
        if (m_byRunning.load() != 0)
            m_WakeSignal.signal();
        return 0;
    }

    uint32_t Remove(uint32_t dwSocket, T* pOwner)
    {
        if (m_byRunning.load() == 0) {
            KST_TRACE_U32(dwSocket);
            return 1;
        }
        CGuard guard(&m_Lock);
        for (uint32_t i = 0; i < N; ++i) {
            if (!m_Slots.IsUsed(i) || *m_Slots.At(i) != dwSocket || m_apOwner[i] != pOwner)
                continue;
            m_apOwner[i] = nullptr;
            m_adwSerial[i] = 0;
            m_Slots.Remove(i);
            // A wait in progress must not go on watching the removed socket.
            PokeWakeFd();
            return 0;
        }
        return 1;
    }

    // One pass of the loop, called by the thread again and again; 1 ends the thread.
    uint32_t RunTask()
    {
        // Stop clears the flag before it wakes the wait, so a pass that drained Stop's
        // wake-up sees the flag here instead of waiting again with nobody to wake it.
        if (m_byRunning.load() == 0) {
            m_LoopState.Set(0, 171);
            return 1;
        }
        uint32_t count = 0;
        {
            CGuard guard(&m_Lock);
            m_Slots.Count(&count);
        }
        if (count == 0) {
            m_LoopState.Set(0, 166);
            m_WakeSignal.wait(0xFFFFFFFFu);
            if (m_byRunning.load() == 0) {
                m_LoopState.Set(0, 171);
                return 1;
            }
            m_LoopState.Set(0, 174);
        }

        struct pollfd fds[N + 1];
        uint32_t slot[N] = {};
        uint32_t serial[N] = {};
        uint32_t watched = 0;
        {
            CGuard guard(&m_Lock);
            for (uint32_t i = 0; i < N; ++i) {
                if (!m_Slots.IsUsed(i) || m_apOwner[i] == nullptr)
                    continue;
                fds[watched].fd = static_cast<int>(*m_Slots.At(i));
                fds[watched].events = POLLIN | POLLPRI;
                fds[watched].revents = 0;
                slot[watched] = i;
                serial[watched] = m_adwSerial[i];
                ++watched;
            }
        }
        if (watched == 0)
            return 0; // nothing to wait for: the next pass waits on the wake signal
        const int wakeFd = m_iWakeFd.load();
        fds[watched].fd = wakeFd;
        fds[watched].events = POLLIN;
        fds[watched].revents = 0;

        m_LoopState.Set(1, 199);
        int ready = ::poll(fds, watched + 1, -1);
        m_LoopState.Set(1, 211);
        if (ready <= 0)
            return 0;
        if (fds[watched].revents != 0)
            DrainWakeFd(wakeFd);

        for (uint32_t k = 0; k < watched; ++k) {
            if (fds[k].revents == 0)
                continue;
            const uint32_t i = slot[k];
            T* owner = nullptr;
            uint32_t socket = 0;
            {
                CGuard guard(&m_Lock);
                if (!m_Slots.IsUsed(i) || m_adwSerial[i] != serial[k] || m_apOwner[i] == nullptr)
                    continue; // removed or registered anew during the wait
                owner = m_apOwner[i];
                socket = *m_Slots.At(i);
            }
            m_LoopState.Set(static_cast<uint16_t>(socket & 0xFFFFu), 224);
            uint32_t result = owner->handle_recv(socket);
            if (result != 0) {
                CGuard guard(&m_Lock);
                if (m_Slots.IsUsed(i) && m_adwSerial[i] == serial[k]) {
                    m_adwSerial[i] = 0;
                    m_apOwner[i] = nullptr;
                    m_Slots.Remove(i);
                }
            }
            m_LoopState.Set(static_cast<uint16_t>(socket & 0xFFFFu), 237);
        }
        m_LoopState.Set(1, 252);
        return 0;
    }

    uint32_t GetState(tagStateLine* pControl, tagStateLine* pLoop)
    {
        if (pControl != nullptr)
            *pControl = m_ControlState;
        if (pLoop != nullptr)
            *pLoop = m_LoopState;
        return 0;
    }

    uint32_t GetSocketCount(uint32_t* pdwCount)
    {
        uint32_t count = 0;
        if (m_byRunning.load() != 0) {
            CGuard guard(&m_Lock);
            m_Slots.Count(&count);
        } else {
            m_Slots.Count(&count);
        }
        if (pdwCount != nullptr)
            *pdwCount = count;
        return 0;
    }

private:
    void ResetFields()
    {
        m_byRunning.store(0);
        m_dwCounter = 0;
        for (uint32_t i = 0; i < N; ++i) {
            m_adwSerial[i] = 0;
            m_apOwner[i] = nullptr;
        }
        m_ControlState.Set(0, 274);
        m_LoopState.Set(0, 275);
    }

    void PokeWakeFd()
    {
        int fd = m_iWakeFd.load();
        if (fd < 0)
            return;
        uint64_t one = 1;
        ssize_t n = ::write(fd, &one, sizeof one);
        (void)n; // a full counter already wakes the wait
    }

    static void DrainWakeFd(int fd)
    {
        uint64_t value = 0;
        ssize_t n = ::read(fd, &value, sizeof value);
        (void)n;
    }

    void CloseWakeFd()
    {
        int fd = m_iWakeFd.exchange(-1);
        if (fd >= 0)
            ::close(fd);
    }

    std::atomic<uint8_t> m_byRunning{0};
    uint32_t m_dwCounter = 0;
    CSignal m_WakeSignal;
    CMutex m_Lock;
    uint32_t m_adwSerial[N];
    T* m_apOwner[N];
    tagStateLine m_ControlState;
    tagStateLine m_LoopState;
    ZEP_CommonKit::TFixedSlots<uint32_t, N> m_Slots;
    TThread<TSelector<T, N>> m_Thread;
    std::atomic<int> m_iWakeFd{-1};
};

} // namespace ZEP_System
