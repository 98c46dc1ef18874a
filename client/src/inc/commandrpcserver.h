// The diagnostic console server (loopback UDP). This first form holds the peer and
// the send path that the log mirrors its lines through.
#pragma once
#include <cstdint>
#include <mutex>

namespace ZEP_CommandRPC {

class CCommandRPCServer {
public:
    // Size of a console message's text field.
    static constexpr uint32_t kConsoleTextSize = 1024;

    CCommandRPCServer() = default;
    virtual ~CCommandRPCServer();
    CCommandRPCServer(const CCommandRPCServer&) = delete;
    CCommandRPCServer& operator=(const CCommandRPCServer&) = delete;

    // 1 without sending while no console peer is known; else the datagram send's result.
    uint32_t Send(const void* data, uint32_t length);

    // The peer is the sender of the last datagram the console received
    // (address and port in host order; 0 means none).
    void SetPeer(uint32_t address, uint16_t port);
    void ClearPeer() { SetPeer(0, 0); }
    uint32_t GetPeerAddress() const { return m_dwPeerAddress; }
    uint16_t GetPeerPort() const { return m_wPeerPort; }

private:
    std::mutex m_lock;
    uint32_t m_dwPeerAddress = 0;
    uint16_t m_wPeerPort = 0;
    int m_iSocket = -1;
};

} // namespace ZEP_CommandRPC
