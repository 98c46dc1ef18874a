// Command packets of the recording, file and log queries. Every field is one attribute
// of its packet's element, written and read in the order its Fields lists it (u32 as
// signed decimal text, char[N] as text of at most N - 1 characters). Numbers start at 0
// and texts empty, except the replies' result words (kQueryRefused). The packets that
// every kind has alike (a Next or Release that names the search by its query index, the
// replies to a Create and a Release) share one shape each.
#pragma once

#include <cstdint>

#include "template/tpacketfields.h"

namespace ZEP_NWCommunicationEngine {

// The starting value of a search reply's result word: a reply that lacks it reads as
// neither success (0) nor busy (2).
constexpr uint32_t kQueryRefused = 0xFFFFFFFFu;

// A request that names a search: "QueryIndex".
template <class TDerived, uint32_t TYPEID>
class TQueryIndexPacket : public TCaptionPacket<TDerived, TYPEID> {
public:
    KST_PACKET_FIELDS { visit(m_dwQueryIndex, "QueryIndex"); }

    uint32_t m_dwQueryIndex = 0;
};

// The answer to a Create: "QueryIndex", "CmdReply".
template <class TDerived, uint32_t TYPEID>
class TQueryCreateReplyPacket : public TCaptionPacket<TDerived, TYPEID> {
public:
    KST_PACKET_FIELDS
    {
        visit(m_dwQueryIndex, "QueryIndex");
        visit(m_dwCmdReply, "CmdReply");
    }

    uint32_t m_dwQueryIndex = 0;
    uint32_t m_dwCmdReply = kQueryRefused;
};

// The answer to a Release: "CmdReply".
template <class TDerived, uint32_t TYPEID>
class TQueryReleaseReplyPacket : public TCaptionPacket<TDerived, TYPEID> {
public:
    KST_PACKET_FIELDS { visit(m_dwCmdReply, "CmdReply"); }

    uint32_t m_dwCmdReply = kQueryRefused;
};

// The conditions of a recording search: "StartTime", "StopTime", "Channel",
// "DiskGroup", "RecordType".
template <class TDerived, uint32_t TYPEID>
class TRecordingConditionPacket : public TCaptionPacket<TDerived, TYPEID> {
public:
    KST_PACKET_FIELDS
    {
        visit(m_szStartTime, "StartTime");
        visit(m_szStopTime, "StopTime");
        visit(m_dwChannel, "Channel");
        visit(m_dwDiskGroup, "DiskGroup");
        visit(m_dwRecordType, "RecordType");
    }

    char m_szStartTime[15] = {};
    char m_szStopTime[15] = {};
    uint32_t m_dwChannel = 0;
    uint32_t m_dwDiskGroup = 0;
    uint32_t m_dwRecordType = 0;
};

} // namespace ZEP_NWCommunicationEngine

namespace ZEP_NWHistoryQuery {

// 30, request out.
class CPacketHistoryQueryCreate : public ZEP_NWCommunicationEngine::TRecordingConditionPacket<CPacketHistoryQueryCreate, 30> {
public:
    static constexpr const char* kCaption = "HistoryQueryCreate";
};

// 31, reply in (to 30, 187).
class CPacketHistoryQueryCreateReply : public ZEP_NWCommunicationEngine::TQueryCreateReplyPacket<CPacketHistoryQueryCreateReply, 31> {
public:
    static constexpr const char* kCaption = "HistoryQueryCreateReply";
};

// 33, request out.
class CPacketHistoryQueryRelease : public ZEP_NWCommunicationEngine::TQueryIndexPacket<CPacketHistoryQueryRelease, 33> {
public:
    static constexpr const char* kCaption = "HistoryQueryRelease";
};

// 34, reply in (to 33).
class CPacketHistoryQueryReleaseReply : public ZEP_NWCommunicationEngine::TQueryReleaseReplyPacket<CPacketHistoryQueryReleaseReply, 34> {
public:
    static constexpr const char* kCaption = "HistoryQueryReleaseReply";
};

// 35, request out.
class CPacketHistoryQueryNext : public ZEP_NWCommunicationEngine::TQueryIndexPacket<CPacketHistoryQueryNext, 35> {
public:
    static constexpr const char* kCaption = "HistoryQueryNext";
};

// 36, reply in (to 35, 188).
class CPacketHistoryQueryNextReply : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketHistoryQueryNextReply, 36> {
public:
    static constexpr const char* kCaption = "HistoryQueryNextReply";
    KST_PACKET_FIELDS
    {
        visit(m_dwCmdReply, "CmdReply");
        visit(m_dwChannel, "Channel");
        visit(m_dwRecordType, "RecordType");
        visit(m_szStartTime, "StartTime");
        visit(m_szStopTime, "StopTime");
        visit(m_dwDataSize, "DataSize");
    }

    uint32_t m_dwCmdReply = ZEP_NWCommunicationEngine::kQueryRefused;
    uint32_t m_dwChannel = 0;
    uint32_t m_dwRecordType = 0;
    char m_szStartTime[15] = {};
    char m_szStopTime[15] = {};
    uint32_t m_dwDataSize = 0;
};

// 187, request out.
class CPacketHistoryQueryCreateMutiType : public ZEP_NWCommunicationEngine::TRecordingConditionPacket<CPacketHistoryQueryCreateMutiType, 187> {
public:
    static constexpr const char* kCaption = "HistoryQueryCreateMultiType";
};

// 188, request out.
class CPacketHistoryQueryNextMutiType : public ZEP_NWCommunicationEngine::TQueryIndexPacket<CPacketHistoryQueryNextMutiType, 188> {
public:
    static constexpr const char* kCaption = "HistoryQueryNextMultiType";
};

// 257, request out.
class CPacketHistoryQueryCreateMutiTypeRecordSetFile : public ZEP_NWCommunicationEngine::TRecordingConditionPacket<CPacketHistoryQueryCreateMutiTypeRecordSetFile, 257> {
public:
    static constexpr const char* kCaption = "HistoryQueryCreateMultiTypeRecordSetFile";
};

// 258, reply in (to 257).
class CPacketHistoryQueryCreateRecordSetFileReply : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketHistoryQueryCreateRecordSetFileReply, 258> {
public:
    static constexpr const char* kCaption = "HistoryQueryCreateRecordSetFileReply";
    KST_PACKET_FIELDS
    {
        visit(m_dwQueryIndex, "QueryIndex");
        visit(m_dwCmdReply, "CmdReply");
        visit(m_dwFileSize, "FileSize");
        visit(m_szCreateTime, "CreateTime");
        visit(m_szFileName, "FileName");
    }

    uint32_t m_dwQueryIndex = 0;
    uint32_t m_dwCmdReply = ZEP_NWCommunicationEngine::kQueryRefused;
    uint32_t m_dwFileSize = 0;
    char m_szCreateTime[15] = {};
    char m_szFileName[256] = {};
};

} // namespace ZEP_NWHistoryQuery

namespace ZEP_NWFileQuery {

// 37, request out.
class CPacketFileQueryCreate : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketFileQueryCreate, 37> {
public:
    static constexpr const char* kCaption = "FileQueryCreate";
    KST_PACKET_FIELDS
    {
        visit(m_szStartTime, "StartTime");
        visit(m_szStopTime, "StopTime");
        visit(m_dwChannel, "Channel");
        visit(m_dwFileType, "FileType");
    }

    char m_szStartTime[15] = {};
    char m_szStopTime[15] = {};
    uint32_t m_dwChannel = 0;
    uint32_t m_dwFileType = 0;
};

// 38, reply in (to 37).
class CPacketFileQueryCreateReply : public ZEP_NWCommunicationEngine::TQueryCreateReplyPacket<CPacketFileQueryCreateReply, 38> {
public:
    static constexpr const char* kCaption = "FileQueryCreateReply";
};

// 40, request out.
class CPacketFileQueryRelease : public ZEP_NWCommunicationEngine::TQueryIndexPacket<CPacketFileQueryRelease, 40> {
public:
    static constexpr const char* kCaption = "FileQueryRelease";
};

// 41, reply in (to 40).
class CPacketFileQueryReleaseReply : public ZEP_NWCommunicationEngine::TQueryReleaseReplyPacket<CPacketFileQueryReleaseReply, 41> {
public:
    static constexpr const char* kCaption = "FileQueryReleaseReply";
};

// 42, request out.
class CPacketFileQueryNext : public ZEP_NWCommunicationEngine::TQueryIndexPacket<CPacketFileQueryNext, 42> {
public:
    static constexpr const char* kCaption = "FileQueryNext";
};

// 43, reply in (to 42).
class CPacketFileQueryNextReply : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketFileQueryNextReply, 43> {
public:
    static constexpr const char* kCaption = "FileQueryNextReply";
    KST_PACKET_FIELDS
    {
        visit(m_dwCmdReply, "CmdReply");
        visit(m_dwChannel, "Channel");
        visit(m_dwLock, "Lock");
        visit(m_dwDataSize, "DataSize");
        visit(m_dwFileType, "FileType");
        visit(m_szCreateTime, "CreateTime");
        visit(m_szFileName, "FileName");
    }

    uint32_t m_dwCmdReply = ZEP_NWCommunicationEngine::kQueryRefused;
    uint32_t m_dwChannel = 0;
    uint32_t m_dwLock = 0;
    uint32_t m_dwDataSize = 0;
    uint32_t m_dwFileType = 0;
    char m_szCreateTime[15] = {};
    char m_szFileName[256] = {};
};

} // namespace ZEP_NWFileQuery

namespace ZEP_NWLogQuery {

// 44, request out.
class CPacketLogQueryCreate : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketLogQueryCreate, 44> {
public:
    static constexpr const char* kCaption = "LogQueryCreate";
    KST_PACKET_FIELDS
    {
        visit(m_dwQueryMode, "QueryMode");
        visit(m_dwMajorType, "MajorType");
        visit(m_dwMinorType, "MinorType");
        visit(m_dwChannel, "Channel");
        visit(m_szStartTime, "StartTime");
        visit(m_szStopTime, "StopTime");
    }

    uint32_t m_dwQueryMode = 0;
    uint32_t m_dwMajorType = 0;
    uint32_t m_dwMinorType = 0;
    uint32_t m_dwChannel = 0;
    char m_szStartTime[15] = {};
    char m_szStopTime[15] = {};
};

// 45, reply in (to 44).
class CPacketLogQueryCreateReply : public ZEP_NWCommunicationEngine::TQueryCreateReplyPacket<CPacketLogQueryCreateReply, 45> {
public:
    static constexpr const char* kCaption = "LogQueryCreateReply";
};

// 47, request out.
class CPacketLogQueryRelease : public ZEP_NWCommunicationEngine::TQueryIndexPacket<CPacketLogQueryRelease, 47> {
public:
    static constexpr const char* kCaption = "LogQueryRelease";
};

// 48, reply in (to 47).
class CPacketLogQueryReleaseReply : public ZEP_NWCommunicationEngine::TQueryReleaseReplyPacket<CPacketLogQueryReleaseReply, 48> {
public:
    static constexpr const char* kCaption = "LogQueryReleaseReply";
};

// 49, request out.
class CPacketLogQueryNext : public ZEP_NWCommunicationEngine::TQueryIndexPacket<CPacketLogQueryNext, 49> {
public:
    static constexpr const char* kCaption = "LogQueryNext";
};

// 50, reply in (to 49).
class CPacketLogQueryNextReply : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketLogQueryNextReply, 50> {
public:
    static constexpr const char* kCaption = "LogQueryNextReply";
    KST_PACKET_FIELDS
    {
        visit(m_dwCmdReply, "CmdReply");
        visit(m_dwMajorType, "MajorType");
        visit(m_dwMinorType, "MinorType");
        visit(m_dwDetailInfo, "DetailInfo");
        visit(m_szUserName, "UserName");
        visit(m_szUserIP, "UserIP");
        visit(m_szLogTime, "LogTime");
    }

    uint32_t m_dwCmdReply = ZEP_NWCommunicationEngine::kQueryRefused;
    uint32_t m_dwMajorType = 0;
    uint32_t m_dwMinorType = 0;
    uint32_t m_dwDetailInfo = 0;
    char m_szUserName[32] = {};
    char m_szUserIP[16] = {};
    char m_szLogTime[15] = {};
};

} // namespace ZEP_NWLogQuery

// The transfers' packets (51 to 60) have a header of their own.
#include "transferpacketdefine.h"
