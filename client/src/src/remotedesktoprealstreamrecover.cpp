#include "remotedesktoprealstreamrecover.h"

#include "template/tstreamrecover.h"

namespace ZEP_ApplicationLayer {

CRemoteDesktopRealStreamRecover& GetRemoteDesktopRealStreamRecover()
{
    static CRemoteDesktopRealStreamRecover s_Recover;
    return s_Recover;
}

uint32_t CRemoteDesktopRealStreamRecover::Recover(const tagReconnectParameter* parameter)
{
    // Connect has started the stream again: a second start request is not sent.
    return RecoverRealStream<CRemoteDesktopRealStream, tagRemoteDesktopInfo, CRemoteDesktopRealStreamManager>(parameter, eRealStreamKindRemoteDesktop, &CClient::GetRemoteDesktopRealStreamManager, false,
                                                      KST_STREAM_SITE);
}

} // namespace ZEP_ApplicationLayer
