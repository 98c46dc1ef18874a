// Test side of a stream's two connections. The command side is a command session of
// the library on one end of a loopback connection and a bare device on the other,
// which frames its packets by hand, records every request and answers from a script.
// The media side is the media port of tests/media. A stream reaches both through a
// small client that also counts the data flow and lends media clients.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "attributeproxy.h"
#include "commandsession.h"
#include "emulator/rawpeer.h"
#include "media/mediapeer.h"
#include "mediaclient.h"
#include "mediapacketproxy.h"
#include "packetproxy.h"
#include "realstream.h"
#include "reconnect.h"

namespace livetest {

// One request as the device read it.
struct Request {
    std::string id;   // the "ID" of the command element
    std::string text; // the document without its counted NUL
};

// The device's answer to one request: a document, an error header, or nothing.
struct Answer {
    enum Kind { kDocument, kErrorHeader, kSilence } kind = kSilence;
    std::string text;
    static Answer Document(const std::string& id, const std::string& element)
    {
        Answer a;
        a.kind = kDocument;
        a.text = rawpeer::Doc(id, element);
        return a;
    }
    static Answer Error()
    {
        Answer a;
        a.kind = kErrorHeader;
        return a;
    }
};

// The document the library sends for one packet element.
inline std::string Sent(const std::string& id, const std::string& element)
{
    return rawpeer::Doc(id, element);
}

inline std::string IdOf(const std::string& text)
{
    const std::string key = "<Command ID=\"";
    const size_t at = text.find(key);
    if (at == std::string::npos)
        return std::string();
    const size_t end = text.find('"', at + key.size());
    return end == std::string::npos ? std::string() : text.substr(at + key.size(), end - at - key.size());
}

class CommandPeer {
public:
    CommandPeer() = default;
    ~CommandPeer() { Close(); }
    CommandPeer(const CommandPeer&) = delete;
    CommandPeer& operator=(const CommandPeer&) = delete;

    // The script: the answer to a request of this ID (silence when none is set).
    std::function<Answer(const std::string& id)> script;

    bool Open()
    {
        if (proxy_.Initialize() != 0)
            return false;
        session_.SetPacketProxy(&proxy_);
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 2) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        peer_ = std::make_unique<rawpeer::Peer>(ntohs(address.sin_port));
        const int accepted = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (!peer_->Connected() || accepted < 0 || session_.Start(static_cast<uint32_t>(accepted)) != 0)
            return false;
        stop_.store(false);
        device_ = std::thread([this] { Serve(); });
        return true;
    }

    void Close()
    {
        stop_.store(true);
        if (device_.joinable())
            device_.join();
        session_.Stop();
        peer_.reset();
        if (listener_ >= 0)
            ::close(listener_);
        listener_ = -1;
    }

    ZEP_NWCommunicationEngine::ICommandSession* Session() { return &session_; }

    std::vector<Request> Requests()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return requests_;
    }
    std::vector<std::string> Ids()
    {
        std::vector<std::string> ids;
        for (const Request& r : Requests())
            ids.push_back(r.id);
        return ids;
    }
    void ClearRequests()
    {
        std::lock_guard<std::mutex> guard(lock_);
        requests_.clear();
    }

private:
    // Reads and answers until closed, stopped, or 120 s have passed.
    void Serve()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!stop_.load() && std::chrono::steady_clock::now() < end) {
            std::string header, body;
            if (!peer_->ReadPacket(100, &header, &body))
                continue;
            Request request;
            request.text = body.empty() ? body : body.substr(0, body.size() - 1);
            request.id = IdOf(request.text);
            {
                std::lock_guard<std::mutex> guard(lock_);
                requests_.push_back(request);
            }
            const uint32_t serial = rawpeer::WordAt(header, 8);
            const Answer answer = script ? script(request.id) : Answer();
            if (answer.kind == Answer::kDocument)
                peer_->Send(rawpeer::Packet(serial, answer.text));
            else if (answer.kind == Answer::kErrorHeader)
                peer_->Send(rawpeer::ErrorHeader(serial));
        }
    }

    ZEP_NWCommunicationEngine::CPacketProxy proxy_;
    ZEP_NWCommunicationEngine::CCommandSession session_;
    std::unique_ptr<rawpeer::Peer> peer_;
    int listener_ = -1;
    std::thread device_;
    std::atomic<bool> stop_{true};
    std::mutex lock_;
    std::vector<Request> requests_;
};

// A client of four media clients that hands out the device's media address.
class FakeClient : public ZEP_ApplicationLayer::IStreamClient {
public:
    static constexpr uint32_t kSlots = 4;

    explicit FakeClient(ZEP_NWCommunicationEngine::ICommandSession* session, uint16_t mediaPort)
        : session_(session)
    {
        std::memset(&address_, 0, sizeof address_);
        std::strcpy(address_.szAddress, "127.0.0.1");
        address_.dwTCPPort = mediaPort;
        address_.dwRTPPort = mediaPort;
    }

    uint32_t GetCommandSession(ZEP_NWCommunicationEngine::ICommandSession** session) override
    {
        *session = session_;
        return session_ == nullptr ? 1 : 0;
    }
    uint32_t GetMediaAddress(ZEP_ApplicationLayer::tagStreamMediaAddress* address) override
    {
        if (failAddress)
            return 1;
        *address = address_;
        return 0;
    }
    uint32_t CreateMediaClient(uint32_t* index) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (uint32_t i = 0; i < kSlots; ++i) {
            if (!used_[i]) {
                used_[i] = true;
                *index = i;
                return 0;
            }
        }
        return 8;
    }
    uint32_t DestroyMediaClient(uint32_t index) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (index >= kSlots || !used_[index])
            return 1;
        used_[index] = false;
        return 0;
    }
    ZEP_NWCommunicationEngine::IMediaClient* MediaClient(uint32_t index) override
    {
        return index < kSlots ? &media_[index] : nullptr;
    }
    uint32_t AddDataFlow(uint32_t, uint32_t, uint32_t bytes) override
    {
        flow.fetch_add(bytes);
        return 0;
    }
    uint32_t AddHistoryDataFlow(uint32_t, uint32_t, uint32_t bytes) override
    {
        historyFlow.fetch_add(bytes);
        return 0;
    }

    uint32_t InUse()
    {
        std::lock_guard<std::mutex> guard(lock_);
        uint32_t n = 0;
        for (bool u : used_)
            n += u ? 1 : 0;
        return n;
    }
    void StopAll()
    {
        for (auto& m : media_)
            m.Stop();
    }

    std::atomic<uint64_t> flow{0};
    std::atomic<uint64_t> historyFlow{0};
    bool failAddress = false;

private:
    ZEP_NWCommunicationEngine::ICommandSession* session_;
    ZEP_ApplicationLayer::tagStreamMediaAddress address_;
    std::mutex lock_;
    bool used_[kSlots] = {false, false, false, false};
    ZEP_NWCommunicationEngine::CMediaClient media_[kSlots];
};

// A reconnect scheduler that records what is queued and removed, and can refuse.
class FakeReconnect : public ZEP_ApplicationLayer::IReconnect {
public:
    uint32_t Start() override { return 0; }
    uint32_t Stop() override { return 0; }
    uint32_t Register(ZEP_ApplicationLayer::eReconnectResourceType, ZEP_ApplicationLayer::IRecover*) override
    {
        return 0;
    }
    uint32_t Unregister(ZEP_ApplicationLayer::eReconnectResourceType) override { return 0; }
    uint32_t Reconnect(ZEP_ApplicationLayer::tagReconnectParameter* parameter, uint32_t* id) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (refuse.load())
            return 1;
        parameter->m_dwID = ++counter_;
        if (id != nullptr)
            *id = counter_;
        queued_.push_back(*parameter);
        return 0;
    }
    uint32_t RemoveReconnect(uint32_t id) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        removed_.push_back(id);
        return 0;
    }
    uint32_t GetCurrentRecover(ZEP_ApplicationLayer::tagReconnectParameter* parameter) override
    {
        std::memset(parameter, 0, sizeof *parameter);
        return 0;
    }
    uint32_t GetRecoverTick(uint32_t* tick) override
    {
        *tick = 0;
        return 0;
    }

    std::vector<ZEP_ApplicationLayer::tagReconnectParameter> Queued()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return queued_;
    }
    std::vector<uint32_t> Removed()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return removed_;
    }

    std::atomic<bool> refuse{false};

private:
    std::mutex lock_;
    uint32_t counter_ = 100;
    std::vector<ZEP_ApplicationLayer::tagReconnectParameter> queued_;
    std::vector<uint32_t> removed_;
};

// Polls a condition every 5 ms for at most the time given.
template <class F>
bool WaitFor(F condition, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Sets the connect, reply and media time-outs for one test and puts the defaults back.
class ShortTimeouts {
public:
    ShortTimeouts()
    {
        Set(ZEP_Attribute::eAttributeConnectTimeout, 2000);
        Set(ZEP_Attribute::eAttributeCommandTimeout, 1000);
        Set(ZEP_Attribute::eAttributeMediaTimeout, 2000);
    }
    ~ShortTimeouts()
    {
        Set(ZEP_Attribute::eAttributeConnectTimeout, 10000);
        Set(ZEP_Attribute::eAttributeCommandTimeout, 3000);
        Set(ZEP_Attribute::eAttributeMediaTimeout, 30000);
    }

private:
    static void Set(ZEP_Attribute::eAttributeIndex index, uint32_t value)
    {
        ZEP_Attribute::GetAttributeProxy().Set(index, value);
    }
};

// The device's media port answering one flag handshake on its own thread.
class MediaDevice {
public:
    MediaDevice() { listening = port.Listen(); }
    ~MediaDevice() { Join(); }

    // Accepts one connection, reads the flag and answers it (0 accepts).
    void ExpectHandshake(uint32_t value = 0)
    {
        Join();
        flag.clear();
        thread_ = std::thread([this, value] {
            if (port.Accept(3000) && port.ReadFlag(&flag, 3000))
                port.Write(mediatest::FlagReply(value));
        });
    }
    void Join()
    {
        if (thread_.joinable())
            thread_.join();
    }
    uint32_t FlagSession() const { return flag.size() == 36 ? mediatest::GetU32(flag.data() + 32) : 0; }

    mediatest::MediaPeer port;
    mediatest::Bytes flag;
    bool listening = false;

private:
    std::thread thread_;
};

} // namespace livetest
