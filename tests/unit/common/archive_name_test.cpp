/*
 * Checks how archive file names are built in a caller's buffer: a base of exactly eight
 * characters, with a drive letter before it and a three-digit disk number as its extension.
 * init_archive_name comes first, since set_archive_name puts its number into the name already
 * there.
 */
#include "common/archive_name.h"

#include <gtest/gtest.h>

namespace {

TEST(ArchiveName, BaseIsCutOrPaddedToEight) {
    const std::pair<const char*, const char*> cases[] = {
        {"ab", "ab______"}, {"abcdefghij", "abcdefgh"}, {"ZARNPACK", "ZARNPACK"}, {"x y", "x y_____"}};
    for (const auto& [text, base] : cases) {
        char out[9];
        set_archive_base(out, text);
        EXPECT_STREQ(out, base) << text;
    }
}

TEST(ArchiveName, DriveBaseAndDiskNumber) {
    char name[ARCHIVE_NAME_SIZE];
    init_archive_name(name, 'B', "ZARNPACK");
    EXPECT_STREQ(name, "B:ZARNPACK.000");
    set_archive_name(name, 1);
    EXPECT_STREQ(name, "B:ZARNPACK.001");
    set_archive_name(name, 123);
    EXPECT_STREQ(name, "B:ZARNPACK.123");
    init_archive_name(name, 'A', "ab______");
    set_archive_name(name, 42);
    EXPECT_STREQ(name, "A:ab______.042");
}

}  // namespace
