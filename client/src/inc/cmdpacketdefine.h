// Command packets of the transparent-data requests, login and logout, the edition
// check and the device's forced deletion of a user; the configuration packets are
// declared in cfgpacketdefine.h.
#pragma once
#include <cstdint>

#include "cfgpacketdefine.h"
#include "template/tcaptionpacket.h"

namespace ZEP_CmdPacket {

// 259, request out.
class CPacketTransparentData : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketTransparentData, 259> {
public:
    static constexpr const char* kCaption = "TransparentData";
};

// 260, reply in (to 259).
class CPacketTransparentDataReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketTransparentDataReply, 260> {
public:
    static constexpr const char* kCaption = "TransparentDataReply";
};

// 11: one function record of the login reply. Its element name is the function's
// name, given by the reply that holds it (no fixed caption).
class CFuncInfo : public ZEP_NWCommunicationEngine::IPacketBase {
public:
    CFuncInfo();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;
    uint32_t CopyTo(ZEP_NWCommunicationEngine::IPacketBase* other) override;

    uint32_t m_dwMajor;
    uint32_t m_dwMinor;
    uint32_t m_dwRevision;
};

// 24, request out: the user name, the connection's local address and MAC address,
// and the login proof as 32 hexadecimal digits.
class CPacketLogin : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketLogin, 24> {
public:
    static constexpr const char* kCaption = "UserLogin";
    CPacketLogin();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    char m_szUserName[32];
    char m_szUserIP[16];
    char m_szUserMAC[18];
    char m_szLoginFlag[512];
};

// 25, reply in (to 24): the result, the device's ports, the check value and the
// version of every device function (32 records, indexed as the function manager).
class CPacketLoginReply : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketLoginReply, 25> {
public:
    static constexpr const char* kCaption = "UserLoginReply";
    static constexpr uint32_t kFunctionCount = 32;
    CPacketLoginReply();
    CPacketLoginReply(const CPacketLoginReply& other);
    CPacketLoginReply& operator=(const CPacketLoginReply& other) = default;
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwCmdReply;
    uint32_t m_dwTCPPort;
    uint32_t m_dwRTPPort;
    uint32_t m_dwCmdPort;
    uint32_t m_dwLoginFlagClient;
    CFuncInfo m_acFuncInfo[kFunctionCount];
};

// 26, request out.
class CPacketLoginGetFlag : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketLoginGetFlag, 26> {
public:
    static constexpr const char* kCaption = "LoginGetFlag";
};

// 27, reply in (to 26).
class CPacketLoginGetFlagReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketLoginGetFlagReply, 27> {
public:
    static constexpr const char* kCaption = "LoginGetFlagReply";
    CPacketLoginGetFlagReply();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwLoginFlag;
    uint32_t m_dwRet;
};

// 28, request out.
class CPacketLogout : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketLogout, 28> {
public:
    static constexpr const char* kCaption = "Logout";
};

// 29, reply in (to 28).
class CPacketLogoutReply : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketLogoutReply, 29> {
public:
    static constexpr const char* kCaption = "LogoutReply";
    CPacketLogoutReply();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwCmdReply;
};

// 116, request out; never sent.
class CPacketEditionCheck : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketEditionCheck, 116> {
public:
    static constexpr const char* kCaption = "CPacketEditionCheck";
    CPacketEditionCheck();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwCheckout;
    uint32_t m_dwVersion;
};

// 117, reply in (to 116); never awaited.
class CPacketEditionCheckReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketEditionCheckReply, 117> {
public:
    static constexpr const char* kCaption = "CPacketEditionCheckReply";
    CPacketEditionCheckReply();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwVersion;
    uint32_t m_dwCmdReply;
};

// 173, request in: the device throws the user of this login out.
class CDeleteUserForceDefine : public ZEP_NWCommunicationEngine::TCaptionPacket<CDeleteUserForceDefine, 173> {
public:
    static constexpr const char* kCaption = "DeleteUserForceDefine";
    CDeleteUserForceDefine();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwReserver; // never read; always sent as 0
};

// 174, reply out (to 173).
class CDeleteUserForceReplyDefine
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CDeleteUserForceReplyDefine, 174> {
public:
    static constexpr const char* kCaption = "DeleteUserForceReply";
    CDeleteUserForceReplyDefine();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwReserver;
};

} // namespace ZEP_CmdPacket
