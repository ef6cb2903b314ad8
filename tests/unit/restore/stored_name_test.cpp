// The one test every stored name passes before it is used: refused names,
// the plain form of usable ones, and the name shown for a refused one.
#include <gtest/gtest.h>

#include <string>

#include "restore/stored_name.h"

namespace {

using namespace restore;

struct name_case {
    const char* stored;
    bool usable;
    const char* plain;  // usable: the plain form; refused: the name as shown
};

TEST(StoredName, RefusesNamesThatCouldLeaveTheirPlaceAndPlainsTheRest) {
    const name_case cases[] = {
        {"C:\\DATA\\LETTER.TXT", true, "C:\\DATA\\LETTER.TXT"},
        {"C:", true, "C:"},
        {"C:\\", true, "C:\\"},
        {"\\X.TXT", true, "\\X.TXT"},
        {"X\\Y.TXT", true, "X\\Y.TXT"},
        {"C:X.TXT", true, "C:X.TXT"},
        // Sets made from "C:\SRC\" and "C:\SRC\.", and names with slashes.
        {"C:\\SRC\\\\X.C", true, "C:\\SRC\\X.C"},
        {"C:\\SRC\\.\\X.C", true, "C:\\SRC\\X.C"},
        {"C:\\SRC\\", true, "C:\\SRC"},
        {"C:/tmp/ABS.TXT", true, "C:\\tmp\\ABS.TXT"},
        {"C:\\\\\\", true, "C:\\"},
        {"C:\\A..B\\..C\\...", true, "C:\\A..B\\..C\\..."},
        // ".." in any place, with any separator.
        {"C:\\..\\ETC\\PASSWD", false, "C:\\..\\ETC\\PASSWD"},
        {"C:\\X/../../UP.TXT", false, "C:\\X/../../UP.TXT"},
        {"C:\\DIR\\../../F", false, "C:\\DIR\\../../F"},
        {"..\\X", false, "..\\X"},
        {"C:..", false, "C:.."},
        {"C:\\DATA\\..", false, "C:\\DATA\\.."},
        // A drive anywhere but at the start.
        {"C:\\D:\\X", false, "C:\\D:\\X"},
        {"C:\\DATA\\D:X", false, "C:\\DATA\\D:X"},
        {"1:\\X", false, "1:\\X"},
        {"CC:\\X", false, "CC:\\X"},
        // Control characters, shown as "?".
        {"C:\\A\nB.TXT", false, "C:\\A?B.TXT"},
        {"C:\\A\x1b[2JB", false, "C:\\A?[2JB"},
        {"C:\\DEL\x7f", false, "C:\\DEL?"},
        // Nothing to name.
        {"", false, ""},
        {".", false, "."},
    };
    for (const name_case& c : cases) {
        char plain[64];
        EXPECT_EQ(plain_stored_name(c.stored, plain, sizeof plain), c.usable) << c.stored;
        EXPECT_STREQ(plain, c.plain) << c.stored;
    }
}

TEST(StoredName, NameLongerThanTheBufferIsRefused) {
    const std::string name = "C:\\" + std::string(40, 'A');
    char plain[16];
    EXPECT_FALSE(plain_stored_name(name.c_str(), plain, sizeof plain));
    EXPECT_EQ(std::string(plain), name.substr(0, 15));
}

}  // namespace
