// Command packets of the recording, file and log queries.
// The classes carry their type id and element name; their fields are added by
// the features that send and read them.
#pragma once

#include "template/tcaptionpacket.h"

namespace ZEP_NWHistoryQuery {

// 30, request out.
class CPacketHistoryQueryCreate
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketHistoryQueryCreate, 30> {
public:
    static constexpr const char* kCaption = "HistoryQueryCreate";
};

// 31, reply in (to 30, 187).
class CPacketHistoryQueryCreateReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketHistoryQueryCreateReply, 31> {
public:
    static constexpr const char* kCaption = "HistoryQueryCreateReply";
};

// 33, request out.
class CPacketHistoryQueryRelease
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketHistoryQueryRelease, 33> {
public:
    static constexpr const char* kCaption = "HistoryQueryRelease";
};

// 34, reply in (to 33).
class CPacketHistoryQueryReleaseReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketHistoryQueryReleaseReply, 34> {
public:
    static constexpr const char* kCaption = "HistoryQueryReleaseReply";
};

// 35, request out.
class CPacketHistoryQueryNext
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketHistoryQueryNext, 35> {
public:
    static constexpr const char* kCaption = "HistoryQueryNext";
};

// 36, reply in (to 35, 188).
class CPacketHistoryQueryNextReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketHistoryQueryNextReply, 36> {
public:
    static constexpr const char* kCaption = "HistoryQueryNextReply";
};

// 187, request out.
class CPacketHistoryQueryCreateMutiType
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketHistoryQueryCreateMutiType, 187> {
public:
    static constexpr const char* kCaption = "HistoryQueryCreateMultiType";
};

// 188, request out.
class CPacketHistoryQueryNextMutiType
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketHistoryQueryNextMutiType, 188> {
public:
    static constexpr const char* kCaption = "HistoryQueryNextMultiType";
};

// 257, request out.
class CPacketHistoryQueryCreateMutiTypeRecordSetFile
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketHistoryQueryCreateMutiTypeRecordSetFile, 257> {
public:
    static constexpr const char* kCaption = "HistoryQueryCreateMultiTypeRecordSetFile";
};

// 258, reply in (to 257).
class CPacketHistoryQueryCreateRecordSetFileReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketHistoryQueryCreateRecordSetFileReply, 258> {
public:
    static constexpr const char* kCaption = "HistoryQueryCreateRecordSetFileReply";
};

} // namespace ZEP_NWHistoryQuery

namespace ZEP_NWFileQuery {

// 37, request out.
class CPacketFileQueryCreate : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketFileQueryCreate, 37> {
public:
    static constexpr const char* kCaption = "FileQueryCreate";
};

// 38, reply in (to 37).
class CPacketFileQueryCreateReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketFileQueryCreateReply, 38> {
public:
    static constexpr const char* kCaption = "FileQueryCreateReply";
};

// 40, request out.
class CPacketFileQueryRelease
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketFileQueryRelease, 40> {
public:
    static constexpr const char* kCaption = "FileQueryRelease";
};

// 41, reply in (to 40).
class CPacketFileQueryReleaseReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketFileQueryReleaseReply, 41> {
public:
    static constexpr const char* kCaption = "FileQueryReleaseReply";
};

// 42, request out.
class CPacketFileQueryNext : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketFileQueryNext, 42> {
public:
    static constexpr const char* kCaption = "FileQueryNext";
};

// 43, reply in (to 42).
class CPacketFileQueryNextReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketFileQueryNextReply, 43> {
public:
    static constexpr const char* kCaption = "FileQueryNextReply";
};

} // namespace ZEP_NWFileQuery

namespace ZEP_NWLogQuery {

// 44, request out.
class CPacketLogQueryCreate : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketLogQueryCreate, 44> {
public:
    static constexpr const char* kCaption = "LogQueryCreate";
};

// 45, reply in (to 44).
class CPacketLogQueryCreateReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketLogQueryCreateReply, 45> {
public:
    static constexpr const char* kCaption = "LogQueryCreateReply";
};

// 47, request out.
class CPacketLogQueryRelease : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketLogQueryRelease, 47> {
public:
    static constexpr const char* kCaption = "LogQueryRelease";
};

// 48, reply in (to 47).
class CPacketLogQueryReleaseReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketLogQueryReleaseReply, 48> {
public:
    static constexpr const char* kCaption = "LogQueryReleaseReply";
};

// 49, request out.
class CPacketLogQueryNext : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketLogQueryNext, 49> {
public:
    static constexpr const char* kCaption = "LogQueryNext";
};

// 50, reply in (to 49).
class CPacketLogQueryNextReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketLogQueryNextReply, 50> {
public:
    static constexpr const char* kCaption = "LogQueryNextReply";
};

} // namespace ZEP_NWLogQuery

// The transfers' packets (51 to 60) have a header of their own.
#include "transferpacketdefine.h"
