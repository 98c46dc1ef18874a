// Test side of the media channel: a device's media port on loopback with its own
// big-endian packet writer (nothing of the library's archive), a receive action that
// records what reaches it, a capture of the log, and a thread counter.
#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "mediadepictdefine.h"
#include "mediasession.h"

namespace mediatest {

typedef std::vector<uint8_t> Bytes;

// ---- wire writer ---------------------------------------------------------------------

void PutU32(Bytes& out, uint32_t value);
void PutU16(Bytes& out, uint16_t value);
uint32_t GetU32(const uint8_t* p);

// The 32-byte media header: magic, version, depict length, data length, count 3, then
// the three reserved words (word 0 the segment count).
Bytes MediaHeader(uint32_t version, uint32_t depictLength, uint32_t dataLength, uint32_t segments = 0,
                  uint32_t magic = 0x05011150);
// A single packet (version 0x1001) with its lengths taken from the parts.
Bytes SinglePacket(const Bytes& depict, const Bytes& data);
// The device's answer to the flag: a 4-byte depict holding the value.
Bytes FlagReply(uint32_t value);

struct Segment {
    Bytes depict;
    Bytes data;
    // When set, these lengths go into the segment header instead of the real ones.
    bool forged = false;
    uint32_t depictLength = 0;
    uint32_t dataLength = 0;
};
// A segmented packet (version 0x1002): header data length = all segment bytes, unless
// a count or a data length is forced.
Bytes SegmentedPacket(const std::vector<Segment>& segments, int64_t forcedCount = -1,
                      int64_t forcedDataLength = -1);

// The live depict's 48 bytes, fields in wire order.
struct LiveDepict {
    uint32_t channel = 0;
    uint32_t serial = 0;
    int32_t info = 0;
    uint16_t time[8] = {0, 0, 0, 0, 0, 0, 0, 0}; // in object order t0..t7
    uint32_t frameType = 0;
    uint32_t flags[3] = {0, 0, 0};
};
Bytes EncodeLive(const LiveDepict& depict);
Bytes Pattern(size_t length, uint32_t seed);

// ---- the device's media port ---------------------------------------------------------

class MediaPeer {
public:
    MediaPeer();
    ~MediaPeer();
    MediaPeer(const MediaPeer&) = delete;
    MediaPeer& operator=(const MediaPeer&) = delete;

    // Listens on 127.0.0.1, an ephemeral port; false on failure.
    bool Listen();
    uint16_t Port() const { return m_port; }
    // Waits at most timeoutMs for one connection.
    bool Accept(int timeoutMs);
    // Reads exactly count bytes within timeoutMs.
    bool Read(Bytes* out, size_t count, int timeoutMs);
    // Reads the 36-byte flag packet.
    bool ReadFlag(Bytes* packet, int timeoutMs) { return Read(packet, 36, timeoutMs); }
    bool Write(const Bytes& bytes);
    // True when the library closed its end within timeoutMs (a read gives 0).
    bool WaitClosed(int timeoutMs);
    void CloseConnection();
    // True when a connection waits on the listener within timeoutMs.
    bool Pending(int timeoutMs);

private:
    int m_listener;
    int m_connection;
    uint16_t m_port;
};

// ---- what the library hands to its receive action ------------------------------------

struct Delivery {
    bool hasDepict = false;
    ZEP_NWRealStream::CMediaPacketRealStreamDepict live; // when the depict is a live depict
    Bytes data;
    ZEP_NWCommunicationEngine::IMediaSession* session = nullptr;
};

class Recorder : public ZEP_NWCommunicationEngine::IMediaSessionReceiveAction {
public:
    uint32_t ReceiveMediaStream(ZEP_NWCommunicationEngine::IMediaPacketBase* pDepict,
                                ZEP_NWCommunicationEngine::tagMediaData* pData,
                                ZEP_NWCommunicationEngine::IMediaSession* pSession) override;
    uint32_t SessionDisconnect(ZEP_NWCommunicationEngine::IMediaSession* pSession) override;

    std::vector<Delivery> Deliveries();
    int Disconnects();
    // Waits at most timeoutMs until count deliveries (or disconnects) are in.
    bool WaitDeliveries(size_t count, int timeoutMs);
    bool WaitDisconnects(int count, int timeoutMs);

    // Called inside ReceiveMediaStream, on the receive thread, when set; its last
    // result is kept.
    std::function<uint32_t()> inside;
    std::atomic<uint32_t> insideResult{0xFFFFFFFFu};

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Delivery> m_deliveries;
    int m_disconnects = 0;
};

// ---- the log and the threads ---------------------------------------------------------

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    static void Clear();
    static std::vector<std::string> Lines();
    // Lines holding every fragment.
    static size_t Count(std::initializer_list<const char*> fragments);
};

// Threads of this process now.
int ThreadCount();
// Waits at most timeoutMs for the thread count to come down to expected.
bool WaitThreadCount(int expected, int timeoutMs);

} // namespace mediatest
