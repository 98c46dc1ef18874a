// The password kept for the automatic re-login is wiped from the library's own memory
// after a logout, a library stop and a failed login: the bytes of the library's global
// object (which holds every login's user object) are searched for it, not the log.
#include <cstring>

#include "client/client_support.h"

namespace client_test {
namespace {

size_t CopiesInLibrary(const char* secret)
{
    const CZEP_GlobalObject& global = GetGlobalObject();
    const unsigned char* begin = reinterpret_cast<const unsigned char*>(&global);
    const size_t size = sizeof global;
    const size_t length = std::strlen(secret);
    size_t copies = 0;
    for (const void* at = begin; at != nullptr;) {
        const size_t offset = static_cast<const unsigned char*>(at) - begin;
        at = ::memmem(static_cast<const unsigned char*>(at), size - offset, secret, length);
        if (at != nullptr) {
            ++copies;
            at = static_cast<const unsigned char*>(at) + 1;
        }
    }
    return copies;
}

class PasswordWipe : public LoginFixture {};

TEST_F(PasswordWipe, GoneAfterLogoutStopAndAFailedLogin)
{
    uint32_t handle = 0;
    ASSERT_EQ(Login(&handle), 0u);
    ASSERT_GE(CopiesInLibrary(kPassword), 1u) << "kept while logged in: the search finds it";
    ASSERT_EQ(Kestrion_UserLogout(handle), 0u);
    EXPECT_EQ(CopiesInLibrary(kPassword), 0u) << "after the logout";

    ASSERT_EQ(Login(&handle), 0u);
    ASSERT_GE(CopiesInLibrary(kPassword), 1u);
    ASSERT_EQ(Kestrion_Stop(), 0u);
    EXPECT_EQ(CopiesInLibrary(kPassword), 0u) << "after the library stopped";
    ASSERT_EQ(Kestrion_Start(), 0u);

    const char* wrong = "Wrong-Pass-9917";
    EXPECT_EQ(Login(&handle, wrong), 22u);
    EXPECT_EQ(CopiesInLibrary(wrong), 0u) << "after a failed login";
}

} // namespace
} // namespace client_test
