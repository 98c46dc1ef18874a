// Shared fixture of the transfer tests: a started library, an emulated device with a
// media port, one login, a private directory for the local files, and recorders of the
// download and upload callbacks.
#pragma once
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/client_support.h"
#include "emulator/emusha256.h"

namespace transfers_test {

using client_test::WaitFor;

// One callback of a download: (data, n), (null, 0) or (null, 0xFFFFFFFF).
struct DownloadCall {
    uint32_t handle = 0;
    // True in each stored record, since Callback stores a call only when its data pointer is null.
    bool null = false;
    uint32_t length = 0;
    std::thread::id thread;
};

// Collects what the download callback delivers, for the whole process: byte count, packet count
// and digest run over all handles together, in order of arrival. Two downloads at once would
// therefore mix, and a test that runs several in turn calls Clear between them. Callbacks come on
// other threads than the test's, so each member is read and written under m_Lock.
class DownloadRecorder {
public:
    static DownloadRecorder& Get()
    {
        // A function-local static lives until the process exits, so a late callback still finds it
        // after the fixture is gone.
        static DownloadRecorder recorder;
        return recorder;
    }
    static void Callback(uint32_t handle, const uint8_t* data, uint32_t length, void* user)
    {
        DownloadRecorder& self = Get();
        std::function<void(uint32_t, const uint8_t*, uint32_t)> action;
        {
            std::lock_guard<std::mutex> guard(self.m_Lock);
            self.m_User = user;
            DownloadCall call;
            call.handle = handle;
            call.null = data == nullptr;
            call.length = length;
            call.thread = std::this_thread::get_id();
            if (data != nullptr) {
                self.m_Bytes += length;
                self.m_Sha.Update(data, length);
                ++self.m_Packets;
            } else {
                self.m_Calls.push_back(call);
            }
            // The action is copied under the lock and run after it is dropped. It may call back
            // into the library and block there while another callback needs the recorder, and
            // m_Lock is not recursive. The call is already counted when the action starts.
            action = self.m_Action;
        }
        if (action)
            action(handle, data, length);
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Calls.clear();
        m_Bytes = 0;
        m_Packets = 0;
        m_Sha.Reset();
        // Drops the action too, so a test sets its action after Clear, not before.
        m_Action = nullptr;
        m_User = nullptr;
    }
    // Replacing or clearing the action does not wait for one that is already running on its own
    // copy. Whatever an action captures by reference must outlive that run.
    void SetAction(std::function<void(uint32_t, const uint8_t*, uint32_t)> action)
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Action = std::move(action);
    }
    // The calls without data, in order.
    std::vector<DownloadCall> Ends()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Calls;
    }
    size_t CountEnds(uint32_t length)
    {
        size_t n = 0;
        // Ends takes the lock and returns a copy, so this method must not hold m_Lock itself.
        for (const DownloadCall& call : Ends())
            n += call.length == length ? 1 : 0;
        return n;
    }
    uint64_t Bytes()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Bytes;
    }
    uint64_t Packets()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Packets;
    }
    void* User()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_User;
    }
    std::string DataSha()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        // Finishing a copy leaves m_Sha as it was, so later packets can still be added.
        kst_emu::Sha256 copy = m_Sha;
        return copy.HexDigest();
    }

private:
    std::mutex m_Lock;
    std::vector<DownloadCall> m_Calls;
    uint64_t m_Bytes = 0, m_Packets = 0;
    kst_emu::Sha256 m_Sha;
    void* m_User = nullptr;
    std::function<void(uint32_t, const uint8_t*, uint32_t)> m_Action;
};

// Every callback of an upload: bytes sent and status.
class UploadRecorder {
public:
    // One callback as the host saw it; zeroReserved holds whether the three reserved fields were
    // all 0.
    struct Call {
        uint32_t handle, bytesSent, status;
        bool zeroReserved;
    };
    static UploadRecorder& Get()
    {
        static UploadRecorder recorder;
        return recorder;
    }
    static void Callback(uint32_t handle, tagFileUploadProgress progress, void* user)
    {
        UploadRecorder& self = Get();
        std::function<void(uint32_t, const tagFileUploadProgress&)> action;
        {
            std::lock_guard<std::mutex> guard(self.m_Lock);
            self.m_Calls.push_back(Call{handle, progress.bytesSent, progress.status,
                                        progress.reserved[0] == 0 && progress.reserved[1] == 0 &&
                                            progress.reserved[2] == 0});
            self.m_User = user;
            // As in DownloadRecorder, copied here and run unlocked. The action gets a reference to
            // this call's own progress, which is gone once Callback returns.
            action = self.m_Action;
        }
        if (action)
            action(handle, progress);
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Calls.clear();
        m_User = nullptr;
        m_Action = nullptr;
    }
    // Runs after each recorded call, outside the recorder's lock.
    void SetAction(std::function<void(uint32_t, const tagFileUploadProgress&)> action)
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Action = std::move(action);
    }
    std::vector<Call> All()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Calls;
    }
    size_t Count(uint32_t status)
    {
        size_t n = 0;
        // Goes through All, which locks, so no lock may be held here.
        for (const Call& call : All())
            n += call.status == status ? 1 : 0;
        return n;
    }
    void* User()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_User;
    }

private:
    std::mutex m_Lock;
    std::vector<Call> m_Calls;
    void* m_User = nullptr;
    std::function<void(uint32_t, const tagFileUploadProgress&)> m_Action;
};

inline std::string FileSha(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    kst_emu::Sha256 sha;
    std::vector<char> buffer(1 << 16);
    // The last read usually comes up short and fails the stream, but gcount still tells how many
    // bytes it got: 100000 bytes come as 65536 and 34464. A file that cannot be opened gives the
    // digest of no data.
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        sha.Update(reinterpret_cast<const uint8_t*>(buffer.data()), static_cast<size_t>(in.gcount()));
    }
    return sha.HexDigest();
}

inline tagFileTransferInfo TransferInfo(uint32_t type, const std::string& remote, const std::string& local)
{
    tagFileTransferInfo info;
    std::memset(&info, 0, sizeof info);
    info.fileType = type;
    // Copying at most size - 1 bytes into zeroed memory keeps the final zero; a longer name is cut
    // without notice.
    std::strncpy(info.remoteName, remote.c_str(), sizeof info.remoteName - 1);
    std::strncpy(info.localPath, local.c_str(), sizeof info.localPath - 1);
    return info;
}

class TransferFixture : public client_test::LoginFixture {
protected:
    std::vector<std::string> EmulatorArgs() override { return {"--media", "--heartbeat", "5000"}; }

    void SetUp() override
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kst-transfer-XXXXXX";
        // mkdtemp writes the chosen name over the X's, so it needs a writable, terminated buffer.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        ASSERT_NE(::mkdtemp(buffer.data()), nullptr);
        m_Dir = buffer.data();
        client_test::LoginFixture::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function; without this check
        // the login would be tried on a half-built fixture.
        if (HasFatalFailure())
            return;
        DownloadRecorder::Get().Clear();
        UploadRecorder::Get().Clear();
        ASSERT_EQ(Login(&m_dwLogin), 0u);
    }
    void TearDown() override
    {
        // The base goes first, so callbacks that arrive during its teardown are wiped with the
        // rest and the local files exist until it is done.
        client_test::LoginFixture::TearDown();
        DownloadRecorder::Get().Clear();
        UploadRecorder::Get().Clear();
        RemoveDir(m_Dir);
    }
    static void RemoveDir(const std::string& dir)
    {
        DIR* d = ::opendir(dir.c_str());
        if (d == nullptr)
            return;
        while (dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                ::unlink((dir + "/" + name).c_str());
        }
        ::closedir(d);
        ::rmdir(dir.c_str());
    }
    std::string Path(const std::string& name) const { return m_Dir + "/" + name; }

    // The device's line about the transfer `flag` ("XFER ..." of "transfer list").
    std::string TransferLine(const std::string& flag = "")
    {
        std::vector<std::string> data;
        if (m_Emulator.Control("transfer list", &data).compare(0, 2, "OK") != 0)
            return "";
        // An empty flag takes the first line listed.
        for (const std::string& line : data)
            if (flag.empty() || kst_emu::LogField(line, "flag") == flag)
                return line;
        return "";
    }
    uint64_t TransferCount(const std::string& field, const std::string& flag = "")
    {
        const std::string value = kst_emu::LogField(TransferLine(flag), field);
        // A missing line or field counts as 0, so an expected 0 does not prove that the device
        // knew the transfer.
        return value.empty() ? 0 : std::stoull(value);
    }
    // Connects a download of the device's current file into `local`, its callback set.
    uint32_t OpenDownload(uint32_t* handle, const std::string& local, bool callback = true)
    {
        tagFileTransferInfo info = TransferInfo(1, "record/0001.dat", local);
        const uint32_t result = Kestrion_FileDownloadConnect(handle, m_dwLogin, &info);
        // The handle is used only after a successful connect. EXPECT stands here because ASSERT
        // cannot be used in a function that returns a value.
        if (result == 0 && callback)
            EXPECT_EQ(Kestrion_FileDownloadCB(*handle, &DownloadRecorder::Callback, this), 0u);
        return result;
    }
    // Writes `size` seeded bytes to `path`; their SHA-256.
    static std::string WriteSeeded(const std::string& path, uint64_t size, uint32_t seed)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        kst_emu::Sha256 sha;
        std::vector<uint8_t> buffer(1 << 16);
        for (uint64_t at = 0; at < size; at += buffer.size()) {
            // For 100000 bytes the pieces are 65536 and 34464. Size 0 skips the loop and leaves an
            // empty file with the digest of no data.
            const size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - at));
            kst_emu::FillSeeded(seed, at, buffer.data(), n);
            out.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(n));
            sha.Update(buffer.data(), n);
        }
        return sha.HexDigest();
    }
    // Connects an upload of `local`, its callback set.
    uint32_t OpenUpload(uint32_t* handle, const std::string& local, bool callback = true)
    {
        // Type 3 and this remote name are what the upload tests expect to find in the device's
        // create.
        tagFileTransferInfo info = TransferInfo(3, "upgrade/image.bin", local);
        const uint32_t result = Kestrion_FileUploadConnect(handle, m_dwLogin, &info);
        if (result == 0 && callback)
            EXPECT_EQ(Kestrion_FileUploadCB(*handle, &UploadRecorder::Callback, this), 0u);
        return result;
    }
    // The SHA-256 the device logged for its last download create.
    std::string DeviceSha()
    {
        const std::vector<std::string> lines = m_Emulator.LogLines("XFERCREATE kind=download");
        return lines.empty() ? "" : kst_emu::LogField(lines.back(), "sha256");
    }
    std::string LastFlag(const std::string& kind = "download")
    {
        // Takes the newest create of the kind, so read the flag right after a connect, before
        // another transfer of that kind is opened.
        const std::vector<std::string> lines = m_Emulator.LogLines("XFERCREATE kind=" + kind);
        return lines.empty() ? "" : kst_emu::LogField(lines.back(), "flag");
    }

    std::string m_Dir;
    // All ones means not logged in; a test that logs out sets it back so that its next round logs
    // in again.
    uint32_t m_dwLogin = 0xFFFFFFFFu;
};

} // namespace transfers_test
