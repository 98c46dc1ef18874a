// What the export files share besides the library frame in kestrion.cpp: the
// started test, the client of a login handle and the failure line of an export.
#pragma once
#include <cstdint>

#include "client.h"
#include "streambase.h"

namespace ZEP_ApplicationLayer {

// Login handles run from 0 to kLoginHandleCount - 1.
constexpr uint32_t kLoginHandleCount = 512;

// Whether the library is started.
bool ExportLibraryStarted();

// The client of a login handle: null, after the export's failure line, for a handle
// of kLoginHandleCount or more, a free slot or a null client.
CClient* ExportClient(const tagStreamLogSite& site, uint32_t dwLoginHandle);

} // namespace ZEP_ApplicationLayer

// The failure line of the export that uses it: "[Velmarkit] <file> <export> <line> Failed."
#define KST_EXPORT_SITE KST_STREAM_SITE
#define KST_EXPORT_FAILED(site) ::ZEP_ApplicationLayer::StreamSiteFailed((site), __LINE__)
