// The lattice debug dumps: names built from the text stay in the debug directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "stringtolattice.h"

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Tag()
{
    // The process id keeps test runs going on at the same time from sharing file names.
    return std::to_string(getpid());
}

TEST(LatticeDump, NameIsSanitisedAndKeptInTheDirectory)
{
    ZEP_System::CStringToLattice converter;
    // 13 x 2: row 0 dots 0 and 12, row 1 dot 1.
    const uint8_t bits[4] = {0x01, 0x10, 0x02, 0x00};
    // Each byte other than a letter or digit here becomes one underscore: "../" gives three, the
    // second slash one, and the space with the two high bytes three more.
    std::string text = "../up/" + Tag() + " \xd6\xd0";
    std::string expected = std::string(ZEP_System::kLatticeDebugDirectory) + "LatticeBit____up_" + Tag() + "___.txt";
    // A leftover file must go first, or the checks of existence and mode could pass on an old one.
    unlink(expected.c_str());
    ASSERT_EQ(converter.LatticeBitArrayToFile(bits, text.c_str(), 13, 2), 0u);
    struct stat st;
    ASSERT_EQ(stat(expected.c_str(), &st), 0) << expected;
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The heading keeps the text unsanitised. Rows are printed by whole bytes, so 13 dots take 16
    // columns, the last three being padding.
    EXPECT_EQ(ReadFile(expected), "The String:" + text + " x:13 y:2.\n"
                                  "0           0   \n"
                                  " 0              \n");
    unlink(expected.c_str());

    // Three columns by two rows. With one byte per dot there is no padding, so each row prints
    // exactly three characters.
    ZEP_CommonKit::TSerial2DArray<unsigned char> dots(3, 2);
    dots.GetRow(0)[2] = 1;
    dots.GetRow(1)[0] = 1;
    std::string byteName = std::string(ZEP_System::kLatticeDebugDirectory) + "LatticeByte_b" + Tag() + ".txt";
    unlink(byteName.c_str());
    ASSERT_EQ(converter.LatticeArrayToFile(dots, ("b" + Tag()).c_str(), 3, 2), 0u);
    EXPECT_EQ(ReadFile(byteName), "The String:b" + Tag() + " x:3 y:2.\n  0\n0  \n");
    unlink(byteName.c_str());
}

TEST(LatticeDump, PlantedLinkIsNotFollowed)
{
    ZEP_System::CStringToLattice converter;
    std::string target = std::string(ZEP_System::kLatticeDebugDirectory) + "kst_dump_target_" + Tag();
    std::string link = std::string(ZEP_System::kLatticeDebugDirectory) + "LatticeBit_link" + Tag() + ".txt";
    {
        // The inner block closes the stream, so "keep" is in the file before the dump is tried.
        std::ofstream out(target);
        out << "keep";
    }
    unlink(link.c_str());
    // The link has the very name the dump will build from "link" and the tag, so opening it
    // normally would overwrite the target.
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    const uint8_t bits[2] = {0xFF, 0xFF};
    EXPECT_EQ(converter.LatticeBitArrayToFile(bits, ("link" + Tag()).c_str(), 8, 2), 1u);
    EXPECT_EQ(ReadFile(target), "keep");
    unlink(link.c_str());
    unlink(target.c_str());
}

} // namespace
