#include "commandrpcserver.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "trace.h"

namespace ZEP_CommandRPC {

CCommandRPCServer::~CCommandRPCServer()
{
    if (m_iSocket >= 0)
        ::close(m_iSocket);
}

void CCommandRPCServer::SetPeer(uint32_t address, uint16_t port)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_dwPeerAddress = address;
    m_wPeerPort = port;
}

uint32_t CCommandRPCServer::Send(const void* data, uint32_t length)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_dwPeerAddress == 0 || m_wPeerPort == 0)
        return 1;
    if (data == nullptr)
        return 1;
    // A console message carries at most its text field: longer data is cut there, the
    // last byte always a terminating zero.
    char text[kConsoleTextSize];
    if (length > kConsoleTextSize) {
        memcpy(text, data, kConsoleTextSize - 1);
        text[kConsoleTextSize - 1] = '\0';
        data = text;
        length = kConsoleTextSize;
    }
    if (m_iSocket < 0) {
        m_iSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (m_iSocket < 0) {
            KST_SYSERR(errno);
            return 1;
        }
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(m_dwPeerAddress);
    to.sin_port = htons(m_wPeerPort);
    ssize_t n = ::sendto(m_iSocket, data, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (n < 0 || static_cast<uint32_t>(n) != length) {
        KST_SYSERR(errno);
        return 1;
    }
    return 0;
}

} // namespace ZEP_CommandRPC
