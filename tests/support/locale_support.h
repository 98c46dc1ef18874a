// Locales that format numbers unlike the C locale, for tests that show a host's
// locale never reaches a device's document. A locale is taken as installed or, when
// it is not, built with localedef from the locale sources (Debian's "locales",
// which ./run installs) into a directory that LOCPATH names while it is loaded.
// KST_REQUIRE_LOCALE=1 turns a locale that cannot be had into a failure.
#pragma once
#include <gtest/gtest.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/require.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace locale_test {

inline bool Required()
{
    return ::kst_test::Required("KST_REQUIRE_LOCALE");
}

// The result of `open(name)`, with NAME ("de_DE.UTF-8") built first when it is not
// installed; `open` returns a null-like value when the locale cannot be loaded. A built
// locale is kept under the build tree (KST_BUILD_DIR/locales), so that the many test
// processes of one run build it once: each builds into a directory of its own and
// renames it into place, the first one winning.
template <class TOpen>
auto WithLocale(const std::string& name, TOpen open) -> decltype(open(name.c_str()))
{
    using Result = decltype(open(name.c_str()));
    {
        Result found = open(name.c_str());
        if (found)
            return found;
    }
    const size_t dot = name.find('.');
    if (dot == std::string::npos || name.find_first_of("'\" ;|&$`\\/") != std::string::npos)
        return Result{};
    const char* build = std::getenv("KST_BUILD_DIR");
    const std::string root = std::string(build != nullptr && *build != '\0' ? build : "/tmp") + "/locales";
    const std::string home = root + "/" + name;
    std::system(("mkdir -p '" + root + "'").c_str());
    if (access((home + "/LC_NUMERIC").c_str(), R_OK) != 0) {
        std::string scratch = root + "/build_XXXXXX";
        if (mkdtemp(&scratch[0]) == nullptr)
            return Result{};
        const std::string command = "timeout 60 localedef -i " + name.substr(0, dot) + " -f " +
                                    name.substr(dot + 1) + " '" + scratch + "/" + name + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0)
            rename((scratch + "/" + name).c_str(), home.c_str()); // fails harmlessly when another won
        std::system(("rm -rf '" + scratch + "'").c_str());
    }
    Result made{};
    setenv("LOCPATH", root.c_str(), 1);
    {
#if defined(__SANITIZE_ADDRESS__)
        __lsan::ScopedDisabler keep; // the C library keeps its locale path list for good
#endif
        made = open(name.c_str());
    }
    unsetenv("LOCPATH");
    return made;
}

// A locale object of NAME, or null.
inline locale_t Open(const std::string& name)
{
    return WithLocale(name, [](const char* n) { return newlocale(LC_ALL_MASK, n, static_cast<locale_t>(nullptr)); });
}

// Makes NAME the process's locale, as a host does with setlocale; false when it cannot.
inline bool SetProcessLocale(const std::string& name)
{
    return WithLocale(name, [](const char* n) { return std::setlocale(LC_ALL, n) != nullptr; });
}

// Runs every test of the process in the locale that KST_TEST_LOCALE names (nothing
// when it is unset), after checking that it formats numbers unlike the C locale.
class ProcessLocaleEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        const char* name = std::getenv("KST_TEST_LOCALE");
        if (name == nullptr || *name == '\0')
            return;
        if (!SetProcessLocale(name)) {
            if (Required())
                FAIL() << "the locale " << name << " could not be found or built";
            GTEST_SKIP() << "the locale " << name << " could not be found or built";
        }
        char probe[32];
        std::snprintf(probe, sizeof(probe), "%.1f", 2.5);
        const struct lconv* conv = std::localeconv();
        ASSERT_TRUE(std::string(probe) != "2.5" || (conv != nullptr && *conv->thousands_sep != '\0'))
            << name << " formats numbers as the C locale does";
    }
};

} // namespace locale_test
