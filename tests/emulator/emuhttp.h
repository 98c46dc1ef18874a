// The HTTP role of the emulated device: a small HTTP/1.1 server on a loopback port
// (opened with the device, "http=N" in its PORTS line) that serves the pages the
// control lines set, with the faults a device's web server shows.
//
//   http page PATH [status=N] [mode=length|close|chunked] [length=N] [split=N]
//             [pause=MS] [redirects=N] [body=TEXT]
//                          serves PATH: TEXT percent-encoded ("%0D%0A" a line break),
//                          status 200 unless given; mode "length" sends Content-Length
//                          (length=N a wrong one), "close" ends the body by closing,
//                          "chunked" sends chunks; split=N sends the first N bytes,
//                          waits pause ms (default 300) and sends the rest (as two
//                          chunks when chunked); redirects=N answers N times with 302
//                          to PATH?hop=K before the page
//   http silent PATH       accepts and reads the request for PATH, never answers
//   http clear             forgets every page (an unknown path gets 404 "Not Found")
//   http pages             PAGE path=... lines, OK count=N
//
// Log lines, for every request: "HTTP REQ conn=N line=\"ESCAPED\"", one
// "HTTP HDR conn=N text=\"ESCAPED\"" per header line, then "HTTP ANSWER conn=N status=S
// bytes=B" (or "HTTP SILENT conn=N", "HTTP BAD conn=N reason=R").
#ifndef KST_EMULATOR_EMUHTTP_H
#define KST_EMULATOR_EMUHTTP_H

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kst_emu {

// Listens on addr (port 0: any) and serves on threads of its own; false when the
// port cannot be opened. Log lines go to `log`.
bool HttpStart(const in_addr& addr, uint16_t wanted, uint16_t* port, std::function<void(const std::string&)> log);
// Executes one "http ..." control line (words[0] is "http").
void HttpExecute(const std::vector<std::string>& words, std::vector<std::string>* out);
// Closes the listener and every connection, joins every thread.
void HttpShutdown();

// "%XX" decoding of a control line's body; false for a bad escape.
bool HttpPercentDecode(const std::string& text, std::string* out);

}  // namespace kst_emu

#endif
