// The test side of the media channel.
#include "media/mediapeer.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "trace.h"

namespace mediatest {

// ---- wire writer ---------------------------------------------------------------------

void PutU32(Bytes& out, uint32_t value)
{
    // Most significant byte first, whatever the host's own order: 0x1001 becomes 00 00 10 01.
    out.push_back(static_cast<uint8_t>(value >> 24));
    out.push_back(static_cast<uint8_t>(value >> 16));
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void PutU16(Bytes& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

uint32_t GetU32(const uint8_t* p)
{
    // Each byte is widened to unsigned before the shift; as a plain int, a first byte of 0x80 or
    // more would be shifted into the sign bit.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

Bytes MediaHeader(uint32_t version, uint32_t depictLength, uint32_t dataLength, uint32_t segments, uint32_t magic)
{
    Bytes out;
    // The magic is the last parameter but the first word on the wire. The header is eight words,
    // 32 bytes in all.
    PutU32(out, magic);
    PutU32(out, version);
    PutU32(out, depictLength);
    PutU32(out, dataLength);
    PutU32(out, 3);
    PutU32(out, segments);
    PutU32(out, 0);
    PutU32(out, 0);
    return out;
}

Bytes SinglePacket(const Bytes& depict, const Bytes& data)
{
    Bytes out = MediaHeader(0x1001, static_cast<uint32_t>(depict.size()), static_cast<uint32_t>(data.size()));
    out.insert(out.end(), depict.begin(), depict.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes FlagReply(uint32_t value)
{
    // The value travels as a four-byte depict with no data, so the whole reply is 32 + 4 = 36
    // bytes.
    Bytes depict;
    PutU32(depict, value);
    return SinglePacket(depict, Bytes());
}

Bytes SegmentedPacket(const std::vector<Segment>& segments, int64_t forcedCount, int64_t forcedDataLength)
{
    Bytes body;
    for (const Segment& s : segments) {
        // Each segment has its own header of seven words, 28 bytes. With a 4-byte depict and 10
        // bytes of data it takes 42 bytes of the body.
        PutU32(body, 0); // segment type
        // A forged segment changes only the announced lengths. The real bytes are still appended
        // below, so header and content can disagree on purpose.
        PutU32(body, s.forged ? s.depictLength : static_cast<uint32_t>(s.depict.size()));
        PutU32(body, s.forged ? s.dataLength : static_cast<uint32_t>(s.data.size()));
        PutU32(body, 3);
        PutU32(body, 0);
        PutU32(body, 0);
        PutU32(body, 0);
        body.insert(body.end(), s.depict.begin(), s.depict.end());
        body.insert(body.end(), s.data.begin(), s.data.end());
    }
    // A negative value means "use the real figure". The parameters are 64 bits wide so that any
    // 32-bit value, 0 and 0xFFFFFFFF included, can be forced.
    const uint32_t count = forcedCount >= 0 ? static_cast<uint32_t>(forcedCount) : static_cast<uint32_t>(segments.size());
    const uint32_t dataLength =
        forcedDataLength >= 0 ? static_cast<uint32_t>(forcedDataLength) : static_cast<uint32_t>(body.size());
    // The outer depict length is 0 because each segment carries its own depict; the data length
    // covers the segment headers too.
    Bytes out = MediaHeader(0x1002, 0, dataLength, count);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes EncodeLive(const LiveDepict& d)
{
    // The fields before the flags take 36 bytes: three words, eight 16-bit time values and two
    // more words. Each flag adds four.
    Bytes out;
    PutU32(out, d.channel);
    PutU32(out, d.serial);
    PutU32(out, static_cast<uint32_t>(d.info));
    // The time record travels t0, t1, t3, t4, t5, t6, t7, t2.
    static const int order[8] = {0, 1, 3, 4, 5, 6, 7, 2};
    for (int i : order)
        PutU16(out, d.time[i]);
    PutU32(out, d.frameType);
    PutU32(out, 3);
    for (uint32_t f : d.flags)
        PutU32(out, f);
    return out;
}

Bytes Pattern(size_t length, uint32_t seed)
{
    Bytes out(length);
    // i * 37 alone repeats every 256 bytes; the i >> 7 term breaks that, so data shifted by a
    // whole 256 is noticed. With seed 0, byte 0 is 0 but byte 256 is 2.
    for (size_t i = 0; i < length; ++i)
        out[i] = static_cast<uint8_t>((i * 37u + seed * 101u + (i >> 7)) & 0xFF);
    return out;
}

// ---- the device's media port ---------------------------------------------------------

MediaPeer::MediaPeer() : m_listener(-1), m_connection(-1), m_port(0) {}

MediaPeer::~MediaPeer()
{
    CloseConnection();
    if (m_listener >= 0)
        ::close(m_listener);
}

bool MediaPeer::Listen()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0)
        return false;
    sockaddr_in address{};
    // The port stays 0, so the system picks a free one; getsockname below is what makes it known.
    // If a step fails, the destructor still closes the listener.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 4) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    m_port = ntohs(address.sin_port);
    return true;
}

bool MediaPeer::Pending(int timeoutMs)
{
    // A listening socket polls readable when a connection is waiting, so this can tell without
    // accepting it.
    pollfd p{m_listener, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) == 1;
}

bool MediaPeer::Accept(int timeoutMs)
{
    if (!Pending(timeoutMs))
        return false;
    // Overwrites m_connection, so call CloseConnection before accepting another peer.
    m_connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    return m_connection >= 0;
}

bool MediaPeer::Read(Bytes* out, size_t count, int timeoutMs)
{
    out->assign(count, 0);
    size_t have = 0;
    // One deadline for the whole read: data that trickles in does not extend the timeout.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (have < count) {
        const int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0)
            return false;
        pollfd p{m_connection, POLLIN, 0};
        if (::poll(&p, 1, left) != 1)
            return false;
        const ssize_t n = ::recv(m_connection, out->data() + have, count - have, 0);
        // 0 means the other side has closed, so a short read fails. The buffer keeps its full
        // size, with zeros after the bytes that did arrive.
        if (n <= 0)
            return false;
        have += static_cast<size_t>(n);
    }
    return true;
}

bool MediaPeer::Write(const Bytes& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed peer into an error instead of a SIGPIPE that would end the test process.
        const ssize_t n = ::send(m_connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool MediaPeer::WaitClosed(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    uint8_t scratch[256];
    for (;;) {
        const int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0)
            return false;
        pollfd p{m_connection, POLLIN, 0};
        if (::poll(&p, 1, left) != 1)
            return false;
        // The end of the connection is reported only after queued bytes are read, so they are
        // drained and dropped here; a later Read will not see them.
        const ssize_t n = ::recv(m_connection, scratch, sizeof scratch, 0);
        // An error such as a reset counts as closed too, not just an orderly end.
        if (n <= 0)
            return true;
    }
}

void MediaPeer::CloseConnection()
{
    if (m_connection >= 0)
        ::close(m_connection);
    // Marks the connection as gone, so a second call or the destructor does not close a descriptor
    // number that may belong to something else by then.
    m_connection = -1;
}

// ---- the receive action --------------------------------------------------------------

uint32_t Recorder::ReceiveMediaStream(ZEP_NWCommunicationEngine::IMediaPacketBase* pDepict,
                                      ZEP_NWCommunicationEngine::tagMediaData* pData,
                                      ZEP_NWCommunicationEngine::IMediaSession* pSession)
{
    Delivery d;
    d.hasDepict = pDepict != nullptr;
    // The cast gives null for a missing depict or one of another type; d.live then keeps its
    // initial value.
    if (auto* live = dynamic_cast<ZEP_NWRealStream::CMediaPacketRealStreamDepict*>(pDepict))
        d.live = *live;
    // The bytes are copied so that the test can look at them after this call has returned.
    if (pData != nullptr && pData->dwLength != 0)
        d.data.assign(pData->pData, pData->pData + pData->dwLength);
    d.session = pSession;
    // Runs before the lock is taken, so the hook may itself call the recorder. Its result is
    // stored before the delivery is published, so a test that has waited for the delivery can read
    // it.
    if (inside)
        insideResult = inside();
    std::lock_guard<std::mutex> guard(m_lock);
    m_deliveries.push_back(d);
    m_changed.notify_all();
    return 0;
}

uint32_t Recorder::SessionDisconnect(ZEP_NWCommunicationEngine::IMediaSession*)
{
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_disconnects;
    m_changed.notify_all();
    return 0;
}

std::vector<Delivery> Recorder::Deliveries()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_deliveries;
}

int Recorder::Disconnects()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_disconnects;
}

bool Recorder::WaitDeliveries(size_t count, int timeoutMs)
{
    std::unique_lock<std::mutex> guard(m_lock);
    // The condition is tested before sleeping, so deliveries that came earlier count and a late
    // call returns at once.
    return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_deliveries.size() >= count; });
}

bool Recorder::WaitDisconnects(int count, int timeoutMs)
{
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return m_disconnects >= count; });
}

// ---- the log and the threads ---------------------------------------------------------

namespace {
std::mutex& LogLock()
{
    // The hook is a plain function without an object, so lock and lines are shared by the whole
    // process. As function statics they are built on first use.
    static std::mutex m;
    return m;
}
std::vector<std::string>& LogStore()
{
    static std::vector<std::string> s;
    return s;
}
void LogHook(const char* line)
{
    std::lock_guard<std::mutex> guard(LogLock());
    LogStore().emplace_back(line);
}
} // namespace

LogCapture::LogCapture()
{
    // Emptied before the hook is installed, so lines left by an earlier capture are not counted.
    Clear();
    ZEP_System::SetDebugOutputHook(&LogHook);
}

LogCapture::~LogCapture()
{
    // Removes the hook whoever set it, so two captures must not overlap. The lines stay until the
    // next Clear.
    ZEP_System::SetDebugOutputHook(nullptr);
}

void LogCapture::Clear()
{
    std::lock_guard<std::mutex> guard(LogLock());
    LogStore().clear();
}

std::vector<std::string> LogCapture::Lines()
{
    std::lock_guard<std::mutex> guard(LogLock());
    return LogStore();
}

size_t LogCapture::Count(std::initializer_list<const char*> fragments)
{
    size_t n = 0;
    for (const std::string& line : Lines()) {
        // A line counts once if it holds all fragments, in any order; with no fragments, every
        // line counts.
        bool all = true;
        for (const char* f : fragments)
            all = all && line.find(f) != std::string::npos;
        n += all ? 1 : 0;
    }
    return n;
}

int ThreadCount()
{
    // Linux lists one directory entry per thread of the process here. The loop leaves out "." and
    // ".." by their first character.
    DIR* dir = ::opendir("/proc/self/task");
    if (dir == nullptr)
        return -1;
    int n = 0;
    while (dirent* e = ::readdir(dir))
        n += e->d_name[0] != '.' ? 1 : 0;
    ::closedir(dir);
    return n;
}

bool WaitThreadCount(int expected, int timeoutMs)
{
    // Only the sleeps are counted, so the real wait can be a little longer. A timeout of 50 gives
    // six checks, at 0, 10, 20, 30, 40 and 50.
    for (int waited = 0; waited <= timeoutMs; waited += 10) {
        if (ThreadCount() == expected)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace mediatest
