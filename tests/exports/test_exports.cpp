// The shared library exports exactly the checked-in list of C entry points.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

namespace {

std::set<std::string> ReadList(const std::string& path)
{
    std::set<std::string> names;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != '#')
            names.insert(line);
    }
    return names;
}

std::set<std::string> ExportedSymbols(const std::string& library)
{
    std::set<std::string> names;
    std::string cmd = "nm -D --defined-only '" + library + "'";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (pipe == nullptr)
        return names;
    char buf[1024];
    while (fgets(buf, sizeof buf, pipe) != nullptr) {
        std::string line(buf);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        size_t sp = line.rfind(' ');
        if (sp == std::string::npos || sp < 2)
            continue;
        char kind = line[sp - 1];
        if (kind != 'T' && kind != 'W' && kind != 'D' && kind != 'B')
            continue;
        names.insert(line.substr(sp + 1));
    }
    pclose(pipe);
    return names;
}

} // namespace

TEST(Exports, SharedLibraryExportsExactlyTheList)
{
    const char* build = std::getenv("KST_BUILD_DIR");
    const char* source = std::getenv("KST_SOURCE_DIR");
    ASSERT_NE(build, nullptr);
    ASSERT_NE(source, nullptr);
    std::set<std::string> expected = ReadList(std::string(source) + "/tests/exports/exports.txt");
    std::set<std::string> actual = ExportedSymbols(std::string(build) + "/libkestrion.so.1");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(actual, expected);
}
