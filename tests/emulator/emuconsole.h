// The console role of the emulated device: it plays a developer's console against the
// library's diagnostic port (loopback UDP, one 1040-byte frame per datagram), with its
// own frame codec written from the frame table, and checks every datagram it receives.
//
//   console open PORT [from=ADDR] [bind=P] [reuse=1] [uid=N]
//                                 a console socket towards 127.0.0.1:PORT; from= binds
//                                 another source address (127.0.0.2, a non-loopback
//                                 one), bind= a source port, uid= makes the socket
//                                 another user's (the emulator must run as root)
//   console send [id=N] TEXT...   one frame carrying TEXT (the rest of the line)
//   console raw [id=N] [size=N] [magic=X] [version=X] [count=X] [trailing=X] [nonul=1]
//               [times=N] [TEXT...]
//                                 datagrams of any size (a frame cut or padded with
//                                 zeros), with any words, without a NUL, or a flood
//   console close [id=N]
//
// Log lines: "CONSOLE RECV id=N len=L count=C trailing=T nul=1 frame=ok|bad text=ESCAPED"
// for each datagram received (frame=ok: 1040 bytes, count 1024, trailing 0, NUL inside).
#ifndef KST_EMULATOR_EMUCONSOLE_H
#define KST_EMULATOR_EMUCONSOLE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kst_emu {

// Executes one "console ..." control line (words[0] is "console"; `line` the whole line).
void ConsoleExecute(const std::string& line, const std::vector<std::string>& words,
                    const std::function<void(const std::string&)>& log, std::vector<std::string>* out);
// Closes every console socket and joins their threads.
void ConsoleShutdown();

// The frame codec of the role (also used by its tests).
std::string ConsoleFrame(const std::string& text, uint32_t magic = 0x05011154, uint32_t version = 0x1001,
                         uint32_t count = 1024, uint32_t trailing = 0, bool terminate = true);
// The log line of one received datagram.
std::string ConsoleDescribe(uint32_t id, const std::string& datagram);

}  // namespace kst_emu

#endif
