// A login's memory is given back at its logout: logins that each read the network and
// the picture configuration (a document of about 220 KB) and log out leave the heap in
// use where it was, and a slot's client kept for the slot's next user holds little
// beyond the command session's two buffers.
#include "client/client_support.h"

#include <malloc.h>

#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KST_SANITIZER_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KST_SANITIZER_HEAP 1
#endif
#ifdef KST_SANITIZER_HEAP
// The sanitizer's own allocator answers for the heap (its runtime provides this).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace client_test;

namespace {

// The bytes the program holds from the heap now.
size_t HeapInUse()
{
#ifdef KST_SANITIZER_HEAP
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// The command session's send and receive buffers, at most 512 KiB each: kept with the
// slot's client for its next login.
constexpr size_t kSessionBuffers = 2 * 512 * 1024;

class ClientMemory : public LoginFixture {
protected:
    std::vector<std::string> EmulatorArgs() override { return {"--heartbeat", "0"}; }

    void SetUp() override
    {
        LoginFixture::SetUp();
        ASSERT_TRUE(m_Emulator.Ok("config fixture 105")) << m_Emulator.LastError();
        m_Room.assign(sizeof(KestrionCfgInfoBlockV2) + sizeof(KestrionCfgPicture), 0);
    }

    uint32_t Get(uint32_t handle, uint32_t main, uint32_t size)
    {
        auto* head = reinterpret_cast<KestrionCfgInfoBlockV2*>(m_Room.data());
        std::memset(head, 0, sizeof *head);
        head->mainCommand = main;
        head->assistCommand = 0xFFFFFFFFu;
        head->configLen = size;
        return Kestrion_GetConfigV2(handle, head);
    }

    // Logs in `count` times at once, reads both configurations on each login, then logs
    // every one out.
    void Cycle(uint32_t count)
    {
        std::vector<uint32_t> handles(count, 0xFFFFFFFFu);
        for (uint32_t& handle : handles) {
            KestrionLoginInfo info = LoginInfo(m_Emulator.CommandPort());
            ASSERT_EQ(Kestrion_UserLogin(&handle, &info), 0u);
            ASSERT_EQ(Get(handle, 101, sizeof(KestrionCfgNetwork)), 0u);
            ASSERT_EQ(Get(handle, 105, sizeof(KestrionCfgPicture)), 0u);
        }
        for (uint32_t handle : handles)
            ASSERT_EQ(Kestrion_UserLogout(handle), 0u);
    }

    std::vector<uint8_t> m_Room;
};

TEST_F(ClientMemory, LoginsThatReadAndLogOutGiveTheirMemoryBack)
{
    // The first login builds slot 0's client and whatever the library makes once.
    ASSERT_NO_FATAL_FAILURE(Cycle(1));
    const size_t settled = HeapInUse();
    for (int i = 0; i < 64; ++i)
        ASSERT_NO_FATAL_FAILURE(Cycle(1));
    const size_t after = HeapInUse();
    EXPECT_LE(after, settled + 64 * 1024) << "64 login, get and logout cycles kept " << (after - settled)
                                          << " bytes";

    // Eight logins at once: slots 1 to 7 get clients of their own, kept after the logout.
    ASSERT_NO_FATAL_FAILURE(Cycle(8));
    const size_t kept = HeapInUse() > after ? (HeapInUse() - after) / 7 : 0;
    EXPECT_LE(kept, kSessionBuffers + 64 * 1024) << "a logged-out slot keeps " << kept << " bytes";
}

} // namespace
