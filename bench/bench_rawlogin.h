// The login by hand on a raw connection to the emulated device, for the benchmarks
// whose raw loop sends the library's request bytes itself: user "bench" (password
// "bench"), the device started with the login flag `loginFlag`.
#pragma once
#include <cstdint>
#include <string>

#include "emulator/emudes.h"
#include "emulator/rawpeer.h"

namespace benchraw {

// A connection logged in as client number `client`; false when the device refused.
inline bool RawLogin(rawpeer::Peer& peer, uint32_t client, uint32_t loginFlag)
{
    const uint32_t k = static_cast<uint32_t>(KESTRION_LOGIN_CONSTANT);
    const std::string proof = kst_emu::LoginProof(kst_emu::LoginChallenge(loginFlag + k, client), "bench");
    if (!peer.Send(rawpeer::Packet(1, rawpeer::Doc("26", "<LoginGetFlag />")) +
                   rawpeer::Packet(2, rawpeer::Doc("24", "<UserLogin UserName=\"bench\" UserIP=\"127.0.0.1\" "
                                                         "UserMAC=\"\" LoginFlag=\"" + proof + "\" />"))))
        return false;
    std::string h, b;
    return peer.ReadPacket(5000, &h, &b) && peer.ReadPacket(5000, &h, &b) && b.find("CmdReply=\"0\"") != std::string::npos;
}

} // namespace benchraw
