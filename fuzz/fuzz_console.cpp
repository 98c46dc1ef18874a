// Any datagrams through the console's frame rule into its command line: the splitting,
// the built-ins and the test interface. The input is cut at each 0xFF byte; a piece that
// begins with 0x00 is sent as raw bytes, any other as the text of a well-formed frame.
// The interfaces onto the library's services are kept out: a line that made one of them
// current is followed by "cd /".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "commandrpcserver.h"
#include "messageserver.h"
#include "serializebinary/serializebinary.h"

namespace {

ZEP_CommandRPC::CCommandRPCServer& Console()
{
    static ZEP_CommandRPC::CCommandRPCServer* server = [] {
        auto* s = new ZEP_CommandRPC::CCommandRPCServer();
        if (s->Start() != 0)
            std::abort();
        return s;
    }();
    return *server;
}

void Deliver(ZEP_CommandRPC::CCommandRPCServer& server, const uint8_t* data, size_t size)
{
    ZEP_NWCommunicationEngine::CMessageServer& endpoint = server.GetMessageServer();
    if (size > 0 && data[0] == 0x00) {
        endpoint.Dispatch(data + 1, static_cast<uint32_t>(size - 1), 0x7F000001, 40000);
    } else {
        uint8_t frame[1040] = {0x05, 0x01, 0x11, 0x54, 0x00, 0x00, 0x10, 0x01, 0x00, 0x00, 0x04, 0x00};
        memcpy(frame + 12, data, size < 1024 ? size : 1024);
        endpoint.Dispatch(frame, sizeof frame, 0x7F000001, 40000 + static_cast<uint32_t>(size % 7));
    }
    const char* current = server.GetCurrentInterface();
    if (current[0] != '\0' && strcasecmp(current, "CCmdSayHi") != 0) {
        static const uint8_t kUp[1040] = {0x05, 0x01, 0x11, 0x54, 0x00, 0x00, 0x10, 0x01, 0x00,
                                          0x00, 0x04, 0x00, 'c',  'd',  ' ',  '/'};
        endpoint.Dispatch(kUp, sizeof kUp, 0x7F000001, 40000);
        if (server.GetCurrentInterface()[0] != '\0')
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ZEP_CommandRPC::CCommandRPCServer& server = Console();
    size_t begin = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == 0xFF) {
            Deliver(server, data + begin, i - begin);
            begin = i + 1;
        }
    }
    // The token list never holds more than it may.
    ZEP_CommandRPC::CCommandToken tokens;
    std::string text(reinterpret_cast<const char*>(data), size);
    tokens.Split(text.c_str(), " ,()", ";");
    if (tokens.Count() > 11)
        std::abort();
    for (uint32_t k = 0; k < tokens.Count(); ++k)
        if (strlen(tokens.At(k)) > 63 || tokens.At(k)[0] == '\0')
            std::abort();
    if (tokens.Count() > 0 && tokens.FirstEnd() > text.size())
        std::abort();
    return 0;
}
