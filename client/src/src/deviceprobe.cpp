/*
 * Finds out whether a device can be reached and which kind of protocol it answers. GetSDKVersion
 * first sends a short binary request over a plain TCP socket; if the expected answer does not
 * come, it opens a command session and tries one login-flag call there. The first exchange that
 * succeeds decides the version, and if neither does, the version stays unknown.
 */
#include "deviceprobe.h"

#include <chrono>
#include <cstring>
#include <memory>

#include "attributeproxy.h"
#include "cmdpacketdefine.h"
#include "commandclient.h"
#include "socketfacade.h"
#include "trace.h"

namespace ZEP_ApplicationLayer {

// Before C++17 a static constexpr array whose address is used needs this definition outside the
// class as well.
constexpr uint8_t CDeviceProbe::kProbeRequest[5];
constexpr uint8_t CDeviceProbe::kProbeAnswer[4];

namespace {

// The owner of the probe's command session: a lost connection needs no handling, the
// probe stops its command client itself.
class CProbeSessionAction : public ZEP_NWCommunicationEngine::ICommandSessionAction {
public:
    uint32_t SessionDisconnect(ZEP_NWCommunicationEngine::ICommandSession*) override { return 0; }
};

} // namespace

// A completed TCP connect is the whole test: nothing is sent, and the socket is closed at once.
uint32_t CDeviceProbe::CheckOnline(const char* pszAddress, uint16_t wPort, uint32_t dwTimeout)
{
    ZEP_System::CSocketFacade facade;
    uint32_t dwSocket = ZEP_System::INVALID_SOCKET_HANDLE;
    if (facade.Client(&dwSocket, pszAddress, wPort, ZEP_System::SOCKET_KIND_TCP, dwTimeout) != 0) {
        KST_FAILED();
        return 1;
    }
    facade.Close(dwSocket);
    return 0;
}

// An explicit time-out wins; 0 takes the connect time-out attribute, and kDefaultTimeout steps in
// if that cannot be read or is 0.
uint32_t CDeviceProbe::VersionTimeout(uint32_t dwTimeout)
{
    if (dwTimeout != 0)
        return dwTimeout;
    uint32_t dwConnect = 0;
    if (ZEP_Attribute::GetAttributeProxy().Get(ZEP_Attribute::eAttributeConnectTimeout, &dwConnect) != 0 ||
        dwConnect == 0)
        return kDefaultTimeout;
    return dwConnect;
}

bool CDeviceProbe::ReadProbeAnswer(uint32_t dwSocket, uint32_t dwTimeout)
{
    using Clock = std::chrono::steady_clock;
    // One deadline covers all the reads: with 3000 ms and a first piece after 1000 ms, the next
    // read may wait 2000 ms at most. A remainder under one millisecond is cut to 0 and ends the
    // loop.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(dwTimeout);
    ZEP_System::CSocketFacade facade;
    uint8_t abyAnswer[kAnswerBufferSize];
    std::memset(abyAnswer, 0, sizeof abyAnswer);
    uint32_t dwReceived = 0;
    // An answer may come in pieces: read until its first four bytes are in. Every read
    // brings at least one byte or ends the loop, so it ends after the buffer's size.
    while (dwReceived < sizeof kProbeAnswer) {
        const long long left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        // dwLength goes in as the room left in the buffer and comes back as the number of bytes
        // received.
        uint32_t dwLength = kAnswerBufferSize - dwReceived;
        if (facade.Receive(dwSocket, abyAnswer + dwReceived, &dwLength, static_cast<uint32_t>(left), 0) != 0)
            break;
        if (dwLength == 0)
            break; // the peer closed
        dwReceived += dwLength;
    }
    return dwReceived >= sizeof kProbeAnswer && std::memcmp(abyAnswer, kProbeAnswer, sizeof kProbeAnswer) == 0;
}

uint32_t CDeviceProbe::CommandProbe(const char* pszAddress, uint16_t wPort, uint32_t dwTimeout)
{
    // The client holds a whole command session with its buffers: too large for a stack.
    std::unique_ptr<ZEP_NWCommunicationEngine::CCommandClient> client(
        new ZEP_NWCommunicationEngine::CCommandClient());
    CProbeSessionAction action;
    client->SetAction(&action);
    const uint32_t dwStart = client->Start(pszAddress, wPort, dwTimeout);
    if (dwStart != 0) {
        KST_FAILED();
        return dwStart;
    }
    ZEP_NWCommunicationEngine::ICommandSession* session = nullptr;
    if (client->GetSession(&session) != 0 || session == nullptr) {
        KST_FAILED();
        client->Stop();
        return 1;
    }
    ZEP_CmdPacket::CPacketLoginGetFlag request;
    ZEP_CmdPacket::CPacketLoginGetFlagReply reply;
    // Only the success of the call counts; the reply's content is not read. The client is stopped
    // before the result is checked, so both outcomes end the connection.
    const uint32_t dwCall = session->Call(&request, &reply, dwTimeout);
    client->Stop();
    if (dwCall != 0) {
        KST_FAILED();
        return 1;
    }
    return 0;
}

uint32_t CDeviceProbe::GetSDKVersion(const char* pszAddress, uint16_t wPort, uint32_t dwTimeout,
                                     uint32_t* pdwVersion)
{
    if (pszAddress == nullptr || pdwVersion == nullptr) {
        KST_FAILED();
        return 4;
    }
    *pdwVersion = VERSION_UNKNOWN;
    // This time is handed anew to the connect, the answer, the command start and the call, so it
    // does not limit the whole probe.
    const uint32_t dwWait = VersionTimeout(dwTimeout);

    ZEP_System::CSocketFacade facade;
    uint32_t dwSocket = ZEP_System::INVALID_SOCKET_HANDLE;
    const uint32_t dwConnect = facade.Client(&dwSocket, pszAddress, wPort, ZEP_System::SOCKET_KIND_TCP, dwWait);
    if (dwConnect != 0) {
        KST_FAILED();
        return dwConnect;
    }
    // A failed send and a wrong or late answer both lead on to the command probe, whereas a failed
    // connect has already ended the call.
    bool answered = false;
    if (facade.Send(dwSocket, kProbeRequest, sizeof kProbeRequest, 1) == 0)
        answered = ReadProbeAnswer(dwSocket, dwWait);
    facade.Close(dwSocket);
    if (answered) {
        *pdwVersion = VERSION_BINARY;
        return 0;
    }

    const uint32_t dwCommand = CommandProbe(pszAddress, wPort, dwWait);
    if (dwCommand != 0) {
        KST_FAILED();
        return dwCommand;
    }
    *pdwVersion = VERSION_COMMAND;
    return 0;
}

} // namespace ZEP_ApplicationLayer
