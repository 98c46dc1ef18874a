// What the export files share besides the library frame in kestrion.cpp: the
// started test, the client of a login handle and the failure line of an export.
#pragma once
#include <cstdint>

#include "client.h"
#include "clientmanager.h"
#include "streambase.h"

namespace ZEP_ApplicationLayer {

// Login handles run from 0 to kLoginHandleCount - 1.
constexpr uint32_t kLoginHandleCount = 512;

// Whether the library is started.
bool ExportLibraryStarted();

// A lease on the client of a login handle: empty, after the export's failure line, for a
// handle of kLoginHandleCount or more, a free slot or a null client.
CClientLease ExportClient(const tagStreamLogSite& site, uint32_t dwLoginHandle);

} // namespace ZEP_ApplicationLayer

// The failure line of the export that uses it: "[Velmarkit] <file> <export> <line> Failed."
#define KST_EXPORT_SITE KST_STREAM_SITE
#define KST_EXPORT_FAILED(site) ::ZEP_ApplicationLayer::StreamSiteFailed((site), __LINE__)

// The started test an export begins with: 2, after its failure line, when not started.
#define KST_EXPORT_RETURN_UNLESS_STARTED(site)                                                                       \
    do {                                                                                                             \
        if (!::ZEP_ApplicationLayer::ExportLibraryStarted()) {                                                       \
            KST_EXPORT_FAILED(site);                                                                                 \
            return 2;                                                                                                \
        }                                                                                                            \
    } while (0)
