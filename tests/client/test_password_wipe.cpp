// The password kept for the automatic re-login leaves the login's own objects after a
// logout, the client stop the library's stop runs for every login, and a failed login:
// the bytes of the client object (which holds its user object) are searched for it, not
// the log. The client objects of free slots live on until the library stops, and a new
// login takes the lowest free slot, so every step here reuses the object of slot 0.
#include <cstring>

#include "client/client_support.h"

namespace client_test {
namespace {

// A plain byte walk, left out of the thread sanitizer's view: the client's threads keep
// writing their own counters in the same object while it is read, which is no concern
// of a search for the password's bytes (those are written only by the calls made here).
__attribute__((no_sanitize("thread"))) size_t CopiesIn(const void* object, size_t size, const char* secret)
{
    const volatile unsigned char* bytes = static_cast<const volatile unsigned char*>(object);
    const size_t length = std::strlen(secret);
    size_t copies = 0;
    for (size_t at = 0; at + length <= size; ++at) {
        size_t n = 0;
        while (n < length && bytes[at + n] == static_cast<unsigned char>(secret[n]))
            ++n;
        copies += n == length ? 1 : 0;
    }
    return copies;
}

size_t CopiesInClient(ZEP_ApplicationLayer::CClient* client, const char* secret)
{
    return CopiesIn(client, sizeof *client, secret);
}

class PasswordWipe : public LoginFixture {};

TEST_F(PasswordWipe, GoneFromTheClientAfterLogoutStopAndAFailedLogin)
{
    uint32_t handle = 0;
    ASSERT_EQ(Login(&handle), 0u);
    ZEP_ApplicationLayer::CClient* client = ClientOf(handle);
    ASSERT_NE(client, nullptr);
    const void* user = client->GetUser();
    ASSERT_GE(user, static_cast<const void*>(client));
    ASSERT_LT(user, static_cast<const void*>(client + 1)) << "the user object is part of the client";
    ASSERT_GE(CopiesInClient(client, kPassword), 1u) << "kept while logged in: the search finds it";
    ASSERT_EQ(Kestrion_UserLogout(handle), 0u);
    EXPECT_EQ(CopiesInClient(client, kPassword), 0u) << "after the logout";

    // The library's stop stops each login's client the same way, then frees it.
    ASSERT_EQ(Login(&handle), 0u);
    ASSERT_EQ(ClientOf(handle), client);
    ASSERT_GE(CopiesInClient(client, kPassword), 1u);
    ASSERT_EQ(client->Stop(), 0u);
    EXPECT_EQ(CopiesInClient(client, kPassword), 0u) << "after the client stopped";
    ASSERT_EQ(GetGlobalObject().GetClientManager().Destroy(static_cast<int32_t>(handle)), 0u);

    const char* wrong = "Wrong-Pass-9917";
    EXPECT_EQ(Login(&handle, wrong), 22u);
    EXPECT_EQ(ClientCount(), 0u);
    EXPECT_EQ(CopiesInClient(client, wrong), 0u) << "after a failed login";
}

} // namespace
} // namespace client_test
