// The login by hand on a raw connection to the emulated device, for the benchmarks
// whose raw loop sends the library's request bytes itself: user "bench" (password
// "bench"), the device started with the login flag `loginFlag`; and the setup those
// benchmarks share: the device's arguments and the library's own login.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_console.h"
#include "emulator/emudes.h"
#include "emulator/emulatorclient.h"
#include "emulator/rawpeer.h"
#include "kestrion.h"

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

// The emulated device's arguments: the user "bench", no heartbeats (only the commands
// travel) and the login flag `loginFlag`.
inline std::vector<std::string> DeviceArgs(uint32_t loginFlag)
{
    return {"--user", "bench:bench", "--heartbeat", "0", "--login-flag", std::to_string(loginFlag)};
}

// Starts the library and logs it in as "bench" to 127.0.0.1:`port`; false when either fails.
inline bool LibraryLogin(uint16_t port, uint32_t* login)
{
    KestrionLoginInfo info;
    std::memset(&info, 0, sizeof info);
    std::strcpy(info.address, "127.0.0.1");
    info.port = port;
    std::strcpy(info.user, "bench");
    std::strcpy(info.password, "bench");
    return Kestrion_Start() == 0 && Kestrion_UserLogin(login, &info) == 0;
}

// The emulated device started with DeviceArgs(loginFlag) and the library logged in to
// it; false, with a line naming the benchmark `name` on the console, when either fails.
inline bool StartDevice(benchconsole::Console& console, kst_emu::Emulator& device, uint32_t loginFlag,
                        uint32_t* login, const char* name)
{
    if (!device.Start(DeviceArgs(loginFlag))) {
        std::fprintf(console.File(), "%s: the emulated device did not start: %s\n", name, device.LastError().c_str());
        return false;
    }
    if (!LibraryLogin(device.CommandPort(), login)) {
        std::fprintf(console.File(), "%s: no login\n", name);
        return false;
    }
    return true;
}

} // namespace benchraw
