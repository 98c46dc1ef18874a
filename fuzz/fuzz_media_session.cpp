// The media session's parser fed arbitrary packets: the first byte picks the media type
// (and whether the handshake is done first), the rest is the packet, handed over in a
// buffer exactly as large as the size given, so that any read past it is caught. Every
// block that reaches the receive action must lie within the packet.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "mediapacketproxy.h"
#include "mediasession.h"

namespace {

using namespace ZEP_NWCommunicationEngine;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

class CNullTransfer : public ZEP_System::ITransferSession {
public:
    uint32_t Send(const void*, uint32_t) override { return 0; }
    uint32_t Receive(void*, uint32_t*) override { return 1; }
    uint32_t SendTo(const void*, uint32_t, uint32_t, uint32_t) override { return 1; }
    uint32_t ReceiveFrom(void*, uint32_t*, uint32_t, uint32_t) override { return 1; }
    uint32_t Disconnect() override { return 1; }
    uint32_t Stop() override { return 0; }
};

class CBoundsAction : public IMediaSessionReceiveAction {
public:
    const uint8_t* m_pBegin = nullptr;
    const uint8_t* m_pEnd = nullptr;
    uint32_t ReceiveMediaStream(IMediaPacketBase*, tagMediaData* pData, IMediaSession*) override
    {
        Check(pData != nullptr);
        Check(pData->pData >= m_pBegin && pData->pData <= m_pEnd);
        Check(pData->dwLength <= static_cast<size_t>(m_pEnd - pData->pData));
        volatile uint8_t sink = 0;
        for (uint32_t i = 0; i < pData->dwLength; ++i)
            sink = sink ^ pData->pData[i];
        (void)sink;
        return 0;
    }
    uint32_t SessionDisconnect(IMediaSession*) override { return 0; }
};

const uint32_t kTypes[] = {2, 3, 4, 5, 9, 11, 12};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool s_bRegistered = (GetMediaPacketProxy().Initialize(), true);
    (void)s_bRegistered;
    if (size < 1 || size > (1u << 20))
        return 0;
    const uint8_t selector = data[0];
    const size_t packetSize = size - 1;
    std::unique_ptr<uint8_t[]> packet(new uint8_t[packetSize == 0 ? 1 : packetSize]);
    std::memcpy(packet.get(), data + 1, packetSize);

    CMediaSession session;
    CBoundsAction action;
    action.m_pBegin = packet.get();
    action.m_pEnd = packet.get() + packetSize;
    Check(session.Start(new CNullTransfer()) == 0);
    Check(session.SetReceiveAction(kTypes[selector % 7], &action) == 0);
    if (selector & 0x80) {
        // Handshake first, so that a 4-byte depict is parsed like any other.
        uint8_t reply[36] = {0x05, 0x01, 0x11, 0x50, 0, 0, 0x10, 0x01, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 3};
        session.Receive(nullptr, reply, sizeof reply);
    }
    session.Receive(nullptr, packet.get(), static_cast<uint32_t>(packetSize));
    session.Stop();
    return 0;
}
