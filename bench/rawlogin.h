// The login of a raw baseline: a connection of the benchmark's own, logged in by hand
// to the emulated device with the bytes the library sends.
#pragma once
#include <cstdint>
#include <string>

#include "emulator/emudes.h"
#include "emulator/rawpeer.h"

namespace benchraw {

// User "bench" with password "bench", as client number `client`, against a device that
// hands out `loginFlag`.
inline bool RawLogin(rawpeer::Peer& peer, uint32_t loginFlag, uint32_t client)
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
