// Command packets of the playback, live and remote-desktop streams (the talk-back
// packets have their own header, included at the end).
// The classes carry their type id and element name; their fields are added by
// the features that send and read them.
#pragma once
#include <cstdint>

#include "commonpacket.h"
#include "template/tcaptionpacket.h"

namespace ZEP_StreamPacket {

// The playback packets. A new packet has every u32 field 0xFFFFFFFF (written "-1"),
// so a reply that lacks "CmdReply" reads as a failure and one that lacks "MediaFlag"
// names no stream; the library never sets Version. The fields are written in the
// order each Serialize lists, which is not always the order declared here.

// 124, request out: child "HistoryStreamPara", "Version".
class CPacketHistoryStreamCreate
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketHistoryStreamCreate, 124> {
public:
    // The base takes this class as its template argument, so it can reach this name at compile
    // time without a virtual call. The class is still incomplete while the base is instantiated,
    // so such a use has to sit inside a member function body.
    static constexpr const char* kCaption = "HistoryStreamCreate";
    // The uint32_t members have no initializer in the class, so a field added here needs a line in
    // the constructor too; without one it would go out with an indeterminate value instead of
    // "-1".
    CPacketHistoryStreamCreate();
    // Ties the members to their wire names. Renaming a member leaves the packet text alone, but
    // reordering the calls inside changes the order in which the fields are written.
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    // The size goes out through the pointer, not as the return value. With override, a signature
    // that drifts from the base fails to compile instead of quietly adding a second function.
    uint32_t GetSize(uint32_t* size) override;

    // Held by value: it is built before the constructor body runs, lives exactly as long as the
    // packet and needs no release.
    ZEP_CommonPacket::CHistoryStreamPara m_HistoryStreamPara;
    // Goes out as "-1" unless the caller fills it in: 0xFFFFFFFF is 4294967295, and the same 32
    // bits read as a signed number are -1.
    uint32_t m_dwVersion;
};

// 125, reply in (to 124, 185): "CmdReply", "Version", "MediaFlag".
class CPacketHistoryStreamCreateReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketHistoryStreamCreateReply, 125> {
public:
    static constexpr const char* kCaption = "HistoryStreamCreateReply";
    // The defaults must be in place before the reply is read, as they are what tells a missing
    // field from one that arrived as 0.
    CPacketHistoryStreamCreateReply();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    // The failing default covers a freshly built packet only. Reading a second reply into a used
    // object could leave the earlier result standing if the new text lacks the field.
    uint32_t m_dwCmdReply;
    // Names the new stream for the later requests: 126, 128, 130, 132 and 134 all carry a
    // MediaFlag. Compare with 0xFFFFFFFF, not 0, to find out whether one was received.
    uint32_t m_dwMediaFlag;
    uint32_t m_dwVersion;
};

// 126, request out: "Version", "MediaFlag".
class CPacketHistoryStreamDestroy
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketHistoryStreamDestroy, 126> {
public:
    static constexpr const char* kCaption = "HistoryStreamDestroy";
    CPacketHistoryStreamDestroy();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    // Take this from the reply to the create request; left at its default it names no stream. It
    // is declared before the version but written after it.
    uint32_t m_dwMediaFlag;
    uint32_t m_dwVersion;
};

// 127, reply in (to 126): "CmdReply", "Version".
class CPacketHistoryStreamDestroyReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketHistoryStreamDestroyReply, 127> {
public:
    static constexpr const char* kCaption = "HistoryStreamDestroyReply";
    CPacketHistoryStreamDestroyReply();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    // The reply carries no MediaFlag, so its body alone does not tell which stream the answer is
    // about; the sender has to keep track of that.
    uint32_t m_dwCmdReply;
    uint32_t m_dwVersion;
};

// 128, request out: "Operation", child "PosTime", "MediaFlag", "StreamFlag". StreamFlag
// starts at 0.
class CPacketHistoryStreamPos
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketHistoryStreamPos, 128> {
public:
    static constexpr const char* kCaption = "HistoryStreamPos";
    CPacketHistoryStreamPos();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    // Signed and starting at 0, unlike the u32 fields, so a request that leaves it alone sends "0"
    // and not "-1".
    int32_t m_iStreamFlag;
    uint32_t m_dwOperation;
    uint32_t m_dwMediaFlag;
    // Declared last but second in the written order, right after Operation. As an object of its
    // own type it does not follow the 0xFFFFFFFF rule for u32 fields.
    ZEP_CommonPacket::CTimeInfo m_PosTime; // element "PosTime"
};

// 129, reply in (to 128): "CmdReply", "Version".
class CPacketHistoryStreamPosReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketHistoryStreamPosReply, 129> {
public:
    static constexpr const char* kCaption = "HistoryStreamPosReply";
    CPacketHistoryStreamPosReply();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    // Only the outcome comes back. The reply holds no time, so it cannot tell the caller which
    // position was reached.
    uint32_t m_dwCmdReply;
    uint32_t m_dwVersion;
};

// 130, request out: "Operation", "MediaFlag", "Speed".
class CPacketHistoryStreamCtl
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketHistoryStreamCtl, 130> {
public:
    static constexpr const char* kCaption = "HistoryStreamCtl";
    CPacketHistoryStreamCtl();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwMediaFlag;
    uint32_t m_dwOperation;
    // Part of the packet whatever the operation is, so a request that sets only the operation and
    // the stream still carries a speed of "-1".
    uint32_t m_dwSpeed;
};

// 131, reply in (to 130): "Operation", "CmdReply", "Version".
class CPacketHistoryStreamCtlReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketHistoryStreamCtlReply, 131> {
public:
    static constexpr const char* kCaption = "HistoryStreamCtlReply";
    CPacketHistoryStreamCtlReply();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    // The other playback replies have no such field. It lets the receiver see which kind of
    // control request was answered; 0xFFFFFFFF means the reply did not say.
    uint32_t m_dwOperation;
    uint32_t m_dwCmdReply;
    uint32_t m_dwVersion;
};

// 132, request out: "MediaFlag", "Channel".
class CPacketHistoryStreamInsert
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketHistoryStreamInsert, 132> {
public:
    static constexpr const char* kCaption = "HistoryStreamInsert";
    CPacketHistoryStreamInsert();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    // Declared first but written after MediaFlag, the reverse of the order in packet 134, although
    // both classes declare the two fields alike. The two Serialize bodies are therefore not
    // interchangeable.
    uint32_t m_dwChannel;
    uint32_t m_dwMediaFlag;
};

// 133, reply in (to 132): "CmdReply", "Version".
class CPacketHistoryStreamInsertReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketHistoryStreamInsertReply, 133> {
public:
    static constexpr const char* kCaption = "HistoryStreamInsertReply";
    CPacketHistoryStreamInsertReply();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    // Neither the channel nor the stream is echoed, so with two inserts outstanding the body does
    // not show which one failed.
    uint32_t m_dwCmdReply;
    uint32_t m_dwVersion;
};

// 134, request out: "Channel", "MediaFlag".
class CPacketHistoryStreamRemove
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketHistoryStreamRemove, 134> {
public:
    static constexpr const char* kCaption = "HistoryStreamRemove";
    CPacketHistoryStreamRemove();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwChannel;
    uint32_t m_dwMediaFlag;
};

// 135, reply in (to 134): "CmdReply", "Version".
class CPacketHistoryStreamRemoveReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketHistoryStreamRemoveReply, 135> {
public:
    static constexpr const char* kCaption = "HistoryStreamRemoveReply";
    CPacketHistoryStreamRemoveReply();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    // As with the insert reply, the channel has to be remembered from the request.
    uint32_t m_dwCmdReply;
    uint32_t m_dwVersion;
};

// 185, request out: the body of 124 for the wider stream types.
class CPacketHistoryStreamCreateMultiType
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketHistoryStreamCreateMultiType, 185> {
public:
    // This request breaks the pattern of a reply id one above the request: 124 is answered by 125,
    // but 185 is answered by 125 as well, not by 186.
    static constexpr const char* kCaption = "HistoryStreamCreateMultiType";
    CPacketHistoryStreamCreateMultiType();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    // The same parameter class as in packet 124, so a change to its fields or their order alters
    // both create requests.
    ZEP_CommonPacket::CHistoryStreamPara m_HistoryStreamPara;
    uint32_t m_dwVersion;
};

} // namespace ZEP_StreamPacket

#include "voicestreampacketdefine.h"

namespace ZEP_NWRealStream {

// The live-stream packets: every field is a u32 attribute, written and read in the
// order declared. A new packet has every field 0xFFFFFFFF (written "-1"), so a reply
// that lacks "Result" reads as a refusal and one that lacks "MediaSession" names no
// session.

// 136, request out.
class CPacketRealStreamCreateRequest
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRealStreamCreateRequest, 136> {
public:
    // The live captions spell out "Request", which the playback and remote-desktop requests leave
    // out, so a caption cannot be derived from a neighbour in another namespace.
    static constexpr const char* kCaption = "RealStreamCreateRequest";
    CPacketRealStreamCreateRequest();
    // Moving a member means moving its line in Serialize too, or the declared order stops matching
    // the order on the wire.
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwChannel;
    uint32_t m_dwMode;
    uint32_t m_dwType;
};

// 137, reply in (to 136).
class CPacketRealStreamCreateReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRealStreamCreateReply, 137> {
public:
    static constexpr const char* kCaption = "RealStreamCreateReply";
    CPacketRealStreamCreateReply();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    // The outcome is called "Result" here, not "CmdReply" as in the playback replies. Check it
    // before using the session below.
    uint32_t m_dwResult;
    // To be kept by the caller: the start, stop and destroy requests name the stream by this
    // value, and their replies do not repeat it.
    uint32_t m_dwMediaSession;
};

// 138, request out.
class CPacketRealStreamStartRequest
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRealStreamStartRequest, 138> {
public:
    static constexpr const char* kCaption = "RealStreamStartRequest";
    CPacketRealStreamStartRequest();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    // Comes from reply 137, so the create exchange has to finish before a start can be sent.
    uint32_t m_dwMediaSession;
};

// 139, reply in (to 138).
class CPacketRealStreamStartReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRealStreamStartReply, 139> {
public:
    static constexpr const char* kCaption = "RealStreamStartReply";
    CPacketRealStreamStartReply();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwResult;
};

// 140, request out.
class CPacketRealStreamStopRequest
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRealStreamStopRequest, 140> {
public:
    static constexpr const char* kCaption = "RealStreamStopRequest";
    CPacketRealStreamStopRequest();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwMediaSession;
};

// 141, reply in (to 140).
class CPacketRealStreamStopReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRealStreamStopReply, 141> {
public:
    static constexpr const char* kCaption = "RealStreamStopReply";
    CPacketRealStreamStopReply();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwResult;
};

// 142, request out.
class CPacketRealStreamDestroyRequest
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRealStreamDestroyRequest, 142> {
public:
    static constexpr const char* kCaption = "RealStreamDestroyRequest";
    CPacketRealStreamDestroyRequest();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    // Packets 138, 140 and 142 have the same single field; only the type id and the caption tell a
    // start from a stop or a destroy.
    uint32_t m_dwMediaSession;
};

// 143, reply in (to 142).
class CPacketRealStreamDestroyReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRealStreamDestroyReply, 143> {
public:
    static constexpr const char* kCaption = "RealStreamDestroyReply";
    CPacketRealStreamDestroyReply();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    // A missing "Result" also reads as a refusal, so a failure here does not prove that the
    // session still exists.
    uint32_t m_dwResult;
};

} // namespace ZEP_NWRealStream

namespace ZEP_NWRemoteDesktopStream {

// The remote-desktop packets, built like the live-stream packets above.

// 261, request out.
class CPacketRemoteDesktopStreamConnect
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteDesktopStreamConnect, 261> {
public:
    // Requests have odd ids here and replies even ones (261 and 262), while live requests are even
    // (136 and 137). Parity therefore does not give a packet's direction.
    static constexpr const char* kCaption = "RemoteDesktopStreamConnect";
    CPacketRemoteDesktopStreamConnect();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwChannel;
};

// 262, reply in (to 261).
class CPacketRemoteDesktopStreamConnectReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteDesktopStreamConnectReply, 262> {
public:
    static constexpr const char* kCaption = "RemoteDesktopStreamConnectReply";
    CPacketRemoteDesktopStreamConnectReply();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwResult;
    // Identifies the connection in packets 263, 265, 267 and 269. It is valid only after a
    // successful result; 0xFFFFFFFF means no session was named.
    uint32_t m_dwMediaSession;
};

// 263, request out.
class CPacketRemoteDesktopStreamDisconnect
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteDesktopStreamDisconnect, 263> {
public:
    static constexpr const char* kCaption = "RemoteDesktopStreamDisconnect";
    CPacketRemoteDesktopStreamDisconnect();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwMediaSession;
};

// 264, reply in (to 263).
class CPacketRemoteDesktopStreamDisconnectReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteDesktopStreamDisconnectReply, 264> {
public:
    static constexpr const char* kCaption = "RemoteDesktopStreamDisconnectReply";
    CPacketRemoteDesktopStreamDisconnectReply();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwResult;
};

// 265, request out.
class CPacketRemoteDesktopStreamOperate
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteDesktopStreamOperate, 265> {
public:
    static constexpr const char* kCaption = "RemoteDesktopStreamOperate";
    CPacketRemoteDesktopStreamOperate();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwMediaSession;
    uint32_t m_dwOperateType;
    uint32_t m_dwAction;
    // Unsigned, so a negative coordinate wraps: -5 is held as 4294967291. A coordinate of -1
    // equals the default and cannot be told from one that was not set.
    uint32_t m_dwPosX;
    uint32_t m_dwPosY;
};

// 266, reply in (to 265).
class CPacketRemoteDesktopStreamOperateReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteDesktopStreamOperateReply, 266> {
public:
    static constexpr const char* kCaption = "RemoteDesktopStreamOperateReply";
    CPacketRemoteDesktopStreamOperateReply();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    // Neither the action nor the position comes back, so the body does not link a failure to one
    // of several operations in flight.
    uint32_t m_dwResult;
};

// 267, request out.
class CPacketRemoteDesktopStreamStart
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteDesktopStreamStart, 267> {
public:
    static constexpr const char* kCaption = "RemoteDesktopStreamStart";
    CPacketRemoteDesktopStreamStart();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwMediaSession;
};

// 268, reply in (to 267).
class CPacketRemoteDesktopStreamStartReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteDesktopStreamStartReply, 268> {
public:
    static constexpr const char* kCaption = "RemoteDesktopStreamStartReply";
    CPacketRemoteDesktopStreamStartReply();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwResult;
};

// 269, request out.
class CPacketRemoteDesktopStreamStop
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteDesktopStreamStop, 269> {
public:
    static constexpr const char* kCaption = "RemoteDesktopStreamStop";
    CPacketRemoteDesktopStreamStop();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    // The session received in packet 262, the same value that the start and disconnect requests
    // carry.
    uint32_t m_dwMediaSession;
};

// 270, reply in (to 269).
class CPacketRemoteDesktopStreamStopReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteDesktopStreamStopReply, 270> {
public:
    static constexpr const char* kCaption = "RemoteDesktopStreamStopReply";
    CPacketRemoteDesktopStreamStopReply();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    // Laid out like replies 264, 266 and 268, so the type id, not the content, has to select the
    // class that reads it.
    uint32_t m_dwResult;
};

} // namespace ZEP_NWRemoteDesktopStream
