/*
 * Answers the destroy job raised for a playback stream by telling the host that the stream was
 * lost. It takes the media client index, the stream's slot and the login handle from the job's
 * words, leases the client and checks that stream and media client can be reached. Then it sends
 * event 0x40 with the stream's handle and user data through the client. It frees neither stream
 * nor slot itself.
 */
#include "historystreamdestroy.h"

#include "client.h"
#include "clientmanager.h"
#include "globalobject.h"
#include "historystreammanager.h"
#include "trace.h"

namespace ZEP_ApplicationLayer {

namespace {
constexpr uint32_t kMediaClientWord = 1;
constexpr uint32_t kPoolIndexWord = 3;
constexpr uint32_t kLoginHandleWord = 4;
constexpr uint32_t kMediaClientCount = 128;
constexpr uint32_t kEventHistoryStreamLost = 0x40;
} // namespace

uint32_t CHistoryStreamDestroy::Destroy(const tagDestroyParameter* parameter)
{
    if (parameter == nullptr) {
        KST_FAILED();
        return 1;
    }
    if (parameter->GetType() != eDestroyHistoryStream) {
        ZEP_System::Trace("CHistoryStreamDestroy::Destroy eType error : %d\n", static_cast<int32_t>(parameter->GetType()));
        return 1;
    }
    const uint32_t dwMediaClient = parameter->m_adwWord[kMediaClientWord];
    const uint32_t dwHistoryStream = parameter->m_adwWord[kPoolIndexWord];
    const uint32_t dwUserNum = parameter->m_adwWord[kLoginHandleWord];
    ZEP_System::Trace("CHistoryStreamDestroy::Destroy Begin dwHistoryStream = %d\n",
                      static_cast<int32_t>(dwHistoryStream));

    CClientLease pClient = FindClient(dwUserNum);
    if (pClient == nullptr) {
        ZEP_System::Trace("CHistoryStreamDestroy::Destroy p_cClient is NULL\n");
        return 1;
    }
    ZEP_StreamPacket::CHistoryStream* pStream = nullptr;
    // Success only shows that the slot index is in range; the manager does not test whether the
    // slot is in use.
    if (pClient->GetHistoryStreamManager()->HistoryStream(dwHistoryStream, &pStream) != 0 || pStream == nullptr) {
        ZEP_System::Trace("CHistoryStreamDestroy::Destroy Get HistoryStream:[%d] Failed\n",
                          static_cast<int32_t>(dwHistoryStream));
        return 3;
    }
    // The client's pool does no range check of its own.
    if (dwMediaClient >= kMediaClientCount || pClient->MediaClient(dwMediaClient) == nullptr) {
        ZEP_System::Trace("CHistoryStreamDestroy::Destroy pMediaClient is NULL\n");
        return 1;
    }
    // The host gets 0xFFFFFFFF for a value its getter could not deliver; the value is set again
    // after a failure in case the getter wrote something.
    uint32_t dwUserData = 0xFFFFFFFFu;
    uint32_t dwHandle = 0xFFFFFFFFu;
    if (pStream->GetUserData(&dwUserData) != 0)
        dwUserData = 0xFFFFFFFFu;
    if (pStream->GetHandle(&dwHandle) != 0)
        dwHandle = 0xFFFFFFFFu;
    pClient->EventCallBack(dwUserNum, kEventHistoryStreamLost, 0, dwHandle, dwUserData);
    ZEP_System::Trace("CHistoryStreamDestroy::Destroy End dwHistoryStream = %d\n", static_cast<int32_t>(dwHistoryStream));
    return 0;
}

} // namespace ZEP_ApplicationLayer
