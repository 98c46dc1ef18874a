// The listener for devices that connect to the host by themselves and register: a
// command server on a host-given port, whose sessions hand every "DeviceRegister" to the
// host's callback and answer it with the host's time. Nothing else is done with such a
// connection; it stays open until the device closes it, the listener stops, or it has
// sent no registration within the media time-out (library attribute 3).
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "commandserver.h"
#include "kestrion.h"
#include "template/ttimer.h"

namespace ZEP_NWDeviceRegister {

// The record handed to the host for one registration, the host's own structure; it
// lives on the session thread's stack for the one call.
using tagDeviceRegisterInfo = KestrionDeviceRegisterInfo;
using DeviceRegisterCallback = KestrionDeviceRegisterCallback;

class DeviceRegisterListener : public ZEP_NWCommunicationEngine::ICommandServerAction,
                               public ZEP_NWCommunicationEngine::ICommandSessionAction {
public:
    static constexpr uint32_t kSlotCount = ZEP_NWCommunicationEngine::CCommandServer::kSessionCount;
    // How often sessions that have not registered are looked at.
    static constexpr uint32_t kIdleCheckPeriod = 200;
    // The words of a destroy job of type 10 that name the connection.
    static constexpr uint32_t kSlotWord = 3;
    static constexpr uint32_t kGenerationWord = 4;

    DeviceRegisterListener();
    ~DeviceRegisterListener() override;
    DeviceRegisterListener(const DeviceRegisterListener&) = delete;
    DeviceRegisterListener& operator=(const DeviceRegisterListener&) = delete;

    // Listens on every local IPv4 address, on the low 16 bits of dwPort; the first word
    // is not used. 0; 1 (logged) when already started or when nothing could listen, in
    // which case the listener stays stopped.
    uint32_t Start(uint32_t dwReserved, uint32_t dwPort);
    // Closes the port and every registration connection. 0; 1 (logged) when not started
    // or when called from inside the registration callback (it would wait for itself).
    uint32_t Stop();
    bool IsStarted() const { return m_bStarted.load() != 0; }

    // 1 for a null callback; else stored (it is never cleared) and 0.
    uint32_t SetCallback(DeviceRegisterCallback pCallback);
    // Calls the stored callback with the record on this thread: 0; 1 without a callback.
    uint32_t Notify(const tagDeviceRegisterInfo* pInfo);

    ZEP_NWCommunicationEngine::CCommandServer& GetCommandServer() { return m_cServer; }

    // The registration process tells of every "DeviceRegister" it serves; a session of
    // this listener then no longer counts as idle. Sessions of logins are left alone.
    void Registered(ZEP_NWCommunicationEngine::ICommandSession* pSession);
    // The session of a slot stopped and its slot freed, when the slot still holds the
    // connection of that generation: 0; 1 (logged) for another or a free slot.
    uint32_t DestroySession(uint32_t dwSlot, uint32_t dwGeneration);

    uint32_t SessionConnect(uint32_t dwIndex, ZEP_NWCommunicationEngine::ICommandSession* pSession) override;
    // Queues the session to the destroyer (destroy type 10; word 3 its slot, word 4 the
    // slot's generation): 0, or 1 (logged) when the push failed.
    uint32_t SessionDisconnect(ZEP_NWCommunicationEngine::ICommandSession* pSession) override;

    // The idle watch, on its timer's thread.
    uint32_t RunTask();

private:
    struct tagSlot {
        std::atomic<uint32_t> dwGeneration{0};
        std::atomic<uint32_t> dwConnectTick{0};
        std::atomic<uint8_t> bActive{0};
        std::atomic<uint8_t> bRegistered{0};
    };

    uint32_t SlotOf(ZEP_NWCommunicationEngine::ICommandSession* pSession, uint32_t* pdwSlot);
    uint32_t DestroySlot(uint32_t dwSlot, uint32_t dwGeneration, bool bOnlyIdle);
    void ClearSlots();

    std::mutex m_StartStop;  // the two exports never overlap
    std::mutex m_DestroyLock; // one session destroyed at a time, never by its own thread
    std::atomic<uint32_t> m_bStarted;
    std::atomic<DeviceRegisterCallback> m_pCallback;
    ZEP_NWCommunicationEngine::CCommandServer m_cServer;
    tagSlot m_aSlots[kSlotCount];
    ZEP_System::TTimer<DeviceRegisterListener> m_cIdleTimer;
};

// Whether the calling thread runs the registration callback just now.
bool IsInRegistrationCallback();

} // namespace ZEP_NWDeviceRegister
