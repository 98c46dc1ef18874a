// Each client's pool of one remote-desktop stream; the index it hands out is always 0.
#pragma once
#include <atomic>
#include <cstdint>

#include "mutex.h"
#include "remotedesktoprealstream.h"

namespace ZEP_ApplicationLayer {

class IRemoteDesktopRealStreamManager {
public:
    virtual uint32_t Initialize() = 0;
    virtual uint32_t Destroy(IStreamClient* pClient) = 0;
    virtual uint32_t CreateStream(uint32_t* pdwIndex) = 0;
    virtual uint32_t DestroyStream(uint32_t dwIndex) = 0;
    virtual uint32_t CheckStream(uint32_t dwIndex) = 0;
    virtual uint32_t Stream(uint32_t dwIndex, IRemoteDesktopRealStream** ppStream) = 0;

protected:
    virtual ~IRemoteDesktopRealStreamManager() = default;
};

class CRemoteDesktopRealStreamManager : public IRemoteDesktopRealStreamManager {
public:
    enum : uint32_t { SLOT_FREE = 1, SLOT_USED = 2 };

    CRemoteDesktopRealStreamManager();
    ~CRemoteDesktopRealStreamManager() override;
    CRemoteDesktopRealStreamManager(const CRemoteDesktopRealStreamManager&) = delete;
    CRemoteDesktopRealStreamManager& operator=(const CRemoteDesktopRealStreamManager&) = delete;

    uint32_t Initialize() override;
    // Disconnects the stream in use (with its requests) and frees the slot; 0.
    uint32_t Destroy(IStreamClient* pClient) override;
    uint32_t CreateStream(uint32_t* pdwIndex) override;
    uint32_t DestroyStream(uint32_t dwIndex) override;
    uint32_t CheckStream(uint32_t dwIndex) override;
    uint32_t Stream(uint32_t dwIndex, IRemoteDesktopRealStream** ppStream) override;

    void SetServices(CRemoteDesktopKeepAlive* pKeepAlive, IReconnect* pReconnect);
    CRemoteDesktopRealStream* ConcreteStream(uint32_t dwIndex) { return dwIndex == 0 ? &m_Stream : nullptr; }

private:
    ZEP_System::CMutex m_Lock;
    uint8_t m_bLockCreated;
    CRemoteDesktopRealStream m_Stream;
    std::atomic<uint32_t> m_dwState;
    CRemoteDesktopKeepAlive* m_pKeepAlive;
    IReconnect* m_pReconnect;
    // Set while Destroy runs (under the lock): no stream is handed out meanwhile, so none
    // is made behind the disconnects and then dropped with its slot.
    bool m_bClosing = false;
};

} // namespace ZEP_ApplicationLayer
