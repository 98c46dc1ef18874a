// 80: a device registers. The host's callback gets the record with the address the
// device connected from, and the device is answered with the host's time in UTC,
// whether a callback is set or not. The connection stays open.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "deviceregisterlistener.h"
#include "eventpacketdefine.h"
#include "globalobject.h"
#include "packetprocessordefine.h"
#include "trace.h"

namespace ZEP_NWDeviceRegister {

namespace {

// "%4d%2d%2d%2d%2d%2d" of the current UTC time: blank-padded, not zero-padded.
void FormatCenterTime(char (&text)[15])
{
    std::memset(text, 0, sizeof text);
    const std::time_t now = std::time(nullptr);
    std::tm fields{};
    if (gmtime_r(&now, &fields) == nullptr) {
        KST_FAILED();
        return;
    }
    char full[64];
    std::snprintf(full, sizeof full, "%4d%2d%2d%2d%2d%2d", fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday,
                  fields.tm_hour, fields.tm_min, fields.tm_sec);
    std::memcpy(text, full, strnlen(full, sizeof text - 1));
}

// A text of the packet into a field of the record, with its terminator.
template <size_t N, size_t M>
void CopyText(char (&to)[N], const char (&from)[M])
{
    static_assert(N >= M, "the record's field holds the packet's text");
    const size_t length = strnlen(from, M - 1);
    std::memcpy(to, from, length);
    to[length] = '\0';
}

} // namespace

uint32_t CPacketDeviceRegisterProcess::Process(ZEP_NWCommunicationEngine::ICommandSession* session,
                                               ZEP_NWCommunicationEngine::IPacketBase* packet)
{
    CPacketDeviceRegisterReply reply;
    CPacketDeviceRegister* request = dynamic_cast<CPacketDeviceRegister*>(packet);
    if (session == nullptr || request == nullptr) {
        KST_FAILED();
        return 1;
    }
    tagDeviceRegisterInfo info;
    std::memset(&info, 0, sizeof info);
    info.DeviceID = request->m_dwDeviceID;
    info.DeviceType = request->m_dwDeviceType;
    info.DeviceMaxConnect = request->m_dwDeviceMaxConnect;
    info.DeviceCmdPort = request->m_dwDeviceCmdPort;
    info.HTTPPort = request->m_dwHTTPPort;
    // The address the device states for itself is not to be trusted: the host gets the
    // one it connected from.
    char address[16] = {};
    if (session->GetPeerAddress(address) != 0) {
        KST_FAILED();
        std::strcpy(info.DeviceIP, "0.0.0.0");
    } else {
        CopyText(info.DeviceIP, address);
    }
    CopyText(info.DeviceMAC, request->m_szDeviceMAC);
    CopyText(info.DeviceVersion, request->m_szDeviceVersion);

    DeviceRegisterListener& listener = GetGlobalObject().GetDeviceRegisterListener();
    listener.Registered(session);
    listener.Notify(&info); // without a callback the device is answered all the same

    FormatCenterTime(reply.m_szCenterTime);
    if (session->Reply(&reply) != 0) {
        KST_FAILED();
        return 1;
    }
    return 0;
}

} // namespace ZEP_NWDeviceRegister
