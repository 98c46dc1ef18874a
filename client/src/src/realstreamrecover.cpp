/*
 * Recovers dropped live streams by passing each queued reconnect entry to a shared template,
 * through one instance that is created on the first call.
 */
#include "realstreamrecover.h"

#include "template/tstreamrecover.h"

namespace ZEP_ApplicationLayer {

CRealStreamRecover& GetRealStreamRecover()
{
    static CRealStreamRecover s_Recover;
    return s_Recover;
}

uint32_t CRealStreamRecover::Recover(const tagReconnectParameter* parameter)
{
    return RecoverRealStream<CRealStream, tagRealStreamInfo, CRealStreamManager>(parameter, eRealStreamKindLive, &CClient::GetRealStreamManager, true,
                                                      KST_STREAM_SITE);
}

} // namespace ZEP_ApplicationLayer
