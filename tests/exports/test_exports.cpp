// The shared library exports exactly the checked-in list of C entry points.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>

namespace {

// Blank lines and lines starting with # are skipped. A file that cannot be opened yields an empty
// set, which SetUp turns into a failure.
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

// The library's version node: every export carries it as its default version
// ("name@@KESTRION_1"), so that an incompatible change later can move to a new node.
const char kVersionNode[] = "KESTRION_1";

struct DynamicSymbols {
    std::map<std::string, std::string> exports; // name -> version as nm shows it ("@@KESTRION_1")
    std::set<std::string> versionNodes;         // the version definitions (absolute symbols)
};

// Takes each line apart from the right: the symbol follows the last space and the kind letter
// stands just before it. For example "... T Kestrion_Stop@@KESTRION_1" gives kind T, name
// Kestrion_Stop and version @@KESTRION_1.
DynamicSymbols ReadDynamicSymbols(const std::string& library)
{
    DynamicSymbols symbols;
    std::string cmd = "nm -D --defined-only --with-symbol-versions '" + library + "'";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (pipe == nullptr)
        return symbols;
    char buf[1024];
    while (fgets(buf, sizeof buf, pipe) != nullptr) {
        std::string line(buf);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        size_t sp = line.rfind(' ');
        // Lines without a space, or too short to hold a kind letter before it, are skipped so that
        // the index below stays in range.
        if (sp == std::string::npos || sp < 2)
            continue;
        char kind = line[sp - 1];
        std::string symbol = line.substr(sp + 1);
        // Version nodes are listed as absolute symbols; they are kept apart so that they do not
        // count as exports.
        if (kind == 'A') {
            symbols.versionNodes.insert(symbol);
            continue;
        }
        // Keeps code (T), weak symbols (W), and initialised (D) and zeroed (B) data.
        if (kind != 'T' && kind != 'W' && kind != 'D' && kind != 'B')
            continue;
        size_t at = symbol.find('@');
        std::string name = symbol.substr(0, at);
        // A symbol without a version gets an empty string, which the version test then reports by
        // name.
        symbols.exports[name] = at == std::string::npos ? std::string() : symbol.substr(at);
    }
    pclose(pipe);
    return symbols;
}

} // namespace

class Exports : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* build = std::getenv("KST_BUILD_DIR");
        const char* source = std::getenv("KST_SOURCE_DIR");
        // Both variables must be set, because building a std::string from a null pointer is
        // undefined.
        ASSERT_NE(build, nullptr);
        ASSERT_NE(source, nullptr);
        expected_ = ReadList(std::string(source) + "/tests/exports/exports.txt");
        symbols_ = ReadDynamicSymbols(std::string(build) + "/libkestrion.so.1");
        // Without this, an empty list would match a library from which no symbols were read.
        ASSERT_FALSE(expected_.empty());
    }

    std::set<std::string> expected_;
    DynamicSymbols symbols_;
};

TEST_F(Exports, SharedLibraryExportsExactlyTheList)
{
    std::set<std::string> actual;
    for (const auto& entry : symbols_.exports)
        actual.insert(entry.first);
    // Comparing whole sets catches a missing export as well as an unlisted one.
    EXPECT_EQ(actual, expected_);
}

TEST_F(Exports, EveryExportCarriesTheVersionNodeAsItsDefault)
{
    EXPECT_EQ(symbols_.versionNodes, std::set<std::string>{kVersionNode});
    // A double @ marks the default version, the one a program gets when linking; a single @ would
    // mark a version kept only for existing binaries.
    const std::string version = std::string("@@") + kVersionNode;
    for (const auto& entry : symbols_.exports)
        EXPECT_EQ(entry.second, version) << entry.first;
}
