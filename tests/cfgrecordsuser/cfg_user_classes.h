// The user, address-filter, exception-handler and video-menu record classes, in one
// table that the record contract and the record fuzz target share.
#pragma once
#include <vector>

#include "cfginfopacketexception.h"
#include "cfginfopacketuser.h"
#include "cfgrecords/cfg_classes.h"

namespace cfguser_test {

using cfg_test::Case;
using cfg_test::RecordCase;
using namespace ZEP_CmdPacket;

// An inline function has a single static, so the whole program shares one table, built on the
// first call.
inline const std::vector<RecordCase>& UserCases()
{
    // The first text must equal the class name, because the contract test looks for
    // "ZEP_CmdPacket::" followed by it in the log. A null second argument marks a class that is
    // named by its caption. The number is the body size in bytes, which BodySizes compares with
    // the real record, so a body that grows needs a new number here.
    static const std::vector<RecordCase> cases = {
        Case<CPacketWhiteIP>("CPacketWhiteIP", nullptr, 8),
        Case<CPacketWhiteIPEnable>("CPacketWhiteIPEnable", "WhiteIPEnable", 8),
        Case<CPacketBlackIP>("CPacketBlackIP", nullptr, 8),
        Case<CPacketBlackIPEnable>("CPacketBlackIPEnable", "BlackIPEnable", 8),
        Case<CPacketUserOnline>("CPacketUserOnline", nullptr, 92),
        Case<CPacketUserOnlineCfg>("CPacketUserOnlineCfg", "UserOnlineCfg", 4),
        Case<CPacketUserEnable>("CPacketUserEnable", "UserEnable", 8),
        Case<CPacketUserInfo>("CPacketUserInfo", "UserInfo", 92),
        Case<CPacketUserRight>("CPacketUserRight", "UserRight", 4),
        Case<CPacketUser>("CPacketUser", nullptr, 68),
        Case<CPacketPTZHandleChannelExceptionMulti>("CPacketPTZHandleChannelExceptionMulti", nullptr, 16),
        Case<CPacketHandleExceptionMulti>("CPacketHandleExceptionMulti", nullptr, 8),
        Case<CPacketAllExceptionHandler>("CPacketAllExceptionHandler", "ExceptionHandler", 4),
        Case<CPacketVedioCfg>("CPacketVedioCfg", "VedioCfg", 12),
        Case<CPacketUserCfg>("CPacketUserCfg", "UserCfg", 4),
    };
    return cases;
}

} // namespace cfguser_test
