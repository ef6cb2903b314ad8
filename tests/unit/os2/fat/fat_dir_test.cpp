// Names, directories, finds and extended attributes on FAT images.
#include "fat_fixture.h"
#include "os2/byte_fields.h"

#include <cstring>

// Each test makes a fresh floppy image, works on it through Dos calls with A: paths, then judges
// the result from two sides: the layer's own answers by names and get, and what mtools and
// fsck.fat find in the image file. floppy() has to run before the first A: path is used. The tests
// share no files, but within one test the steps build on each other, so moving a create, delete or
// directory change alters what later lines expect.
TEST_F(FatTest, NamesFollowTheFatRules) {
    const std::string image = floppy();
    struct Case {
        const char* name;
        APIRET expected;
        // Null for a refused name, which skips the mdir check. The base is padded to eight columns
        // and one space follows, so LOWER has four spaces before TXT.
        const char* stored;  // as mdir lists it
    };
    // Two errors are told apart: a base over eight or an extension over three characters gives the
    // range error, while a bad character, a second dot or a leading dot gives the invalid name.
    // With both faults, as in "a long name.txt", the invalid name wins.
    const Case cases[] = {
        {"A:\\#ZARNSAV.###", NO_ERROR, "#ZARNSAV ###"},
        {"A:\\lower.txt", NO_ERROR, "LOWER    TXT"},
        {"A:\\TRAIL.", NO_ERROR, "TRAIL"},
        {"A:\\EIGHTCHR.EXT", NO_ERROR, "EIGHTCHR EXT"},
        {"A:\\NINECHARS", ERROR_FILENAME_EXCED_RANGE, nullptr},
        {"A:\\NAME.LONG", ERROR_FILENAME_EXCED_RANGE, nullptr},
        {"A:\\a long name.txt", ERROR_INVALID_NAME, nullptr},
        {"A:\\A.B.C", ERROR_INVALID_NAME, nullptr},
        {"A:\\.HIDDEN", ERROR_INVALID_NAME, nullptr},
        {"A:\\PLUS+.TXT", ERROR_INVALID_NAME, nullptr},
        {"A:\\SEMI;", ERROR_INVALID_NAME, nullptr},
        {"A:\\BRACKET[", ERROR_INVALID_NAME, nullptr},
        {"A:\\STAR*", ERROR_INVALID_NAME, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(put(c.name, "x"), c.expected);
        if (!c.stored) continue;
        const Ran dir = sh("mdir -i " + quoted(image) + " ::");
        EXPECT_NE(dir.out.find(c.stored), std::string::npos) << dir.out;
    }
    // Code page 437 letters are upper-cased as OS/2 does ("\x84" is a-umlaut).
    ASSERT_EQ(put("A:\\\x84PFEL", "x"), NO_ERROR);
    // 0x8E is the capital a-umlaut, so the 0x84 passed to put was changed before it was stored.
    EXPECT_EQ(names("A:\\\x8E*"), (std::vector<std::string>{"\x8E" "PFEL"}));
    EXPECT_EQ(fsck_findings(image), "");
}

TEST_F(FatTest, DirectoriesAreMadeWalkedAndRemoved) {
    const std::string image = floppy();
    ASSERT_EQ(DosCreateDir("A:\\OUTER", nullptr), NO_ERROR);
    ASSERT_EQ(DosCreateDir("A:\\OUTER\\INNER", nullptr), NO_ERROR);
    EXPECT_EQ(DosCreateDir("A:\\OUTER", nullptr), ERROR_ACCESS_DENIED);
    EXPECT_EQ(DosCreateDir("A:\\MISSING\\X", nullptr), ERROR_PATH_NOT_FOUND);
    // Enough files that the subdirectory grows past its first cluster.
    for (int i = 0; i < 40; ++i) {
        // The 40 files and the two dot entries take 42 * 32 = 1344 bytes, which is three clusters
        // of 512.
        const std::string name = "A:\\OUTER\\INNER\\F" + std::to_string(i) + ".TXT";
        ASSERT_EQ(put(name.c_str(), std::to_string(i)), NO_ERROR) << name;
    }
    EXPECT_EQ(fsck_findings(image), "");
    const auto listed = names("A:\\OUTER\\INNER\\*");
    ASSERT_EQ(listed.size(), 42u);
    EXPECT_EQ(listed[0], ".");
    EXPECT_EQ(listed[1], "..");
    EXPECT_EQ(listed[2], "F0.TXT");  // directory order, as FAT keeps it
    EXPECT_EQ(get("A:\\OUTER\\.\\INNER\\..\\INNER\\F39.TXT"), "39");
    EXPECT_EQ(mread(image, "OUTER/INNER/F39.TXT"), "39");

    // The directory still holds its 40 files here; DosDelete refuses it for being a directory,
    // whatever it holds.
    EXPECT_EQ(DosDeleteDir("A:\\OUTER\\INNER"), ERROR_DIR_NOT_EMPTY);
    EXPECT_EQ(DosDelete("A:\\OUTER\\INNER"), ERROR_ACCESS_DENIED);
    for (int i = 0; i < 40; ++i) {
        const std::string name = "A:\\OUTER\\INNER\\F" + std::to_string(i) + ".TXT";
        ASSERT_EQ(DosDelete(name.c_str()), NO_ERROR);
    }
    EXPECT_EQ(DosDelete("A:\\OUTER\\INNER\\F0.TXT"), ERROR_FILE_NOT_FOUND);
    // The directory is empty by now, so only its being the current one can stop the removal.
    ASSERT_EQ(DosSetCurrentDir("A:\\OUTER\\INNER"), NO_ERROR);
    EXPECT_EQ(DosDeleteDir("A:\\OUTER\\INNER"), ERROR_CURRENT_DIRECTORY);
    char cwd[64];
    ULONG cb = sizeof cwd;
    ASSERT_EQ(DosQueryCurrentDir(1, cwd, &cb), NO_ERROR);
    // The answer has neither drive letter nor leading backslash.
    EXPECT_STREQ(cwd, "OUTER\\INNER");
    ASSERT_EQ(put("A:RELATIVE.TXT", "here"), NO_ERROR);  // relative to A:'s current directory
    EXPECT_EQ(mread(image, "OUTER/INNER/RELATIVE.TXT"), "here");
    ASSERT_EQ(DosDelete("A:RELATIVE.TXT"), NO_ERROR);
    // Both the file and the current directory have to be out of the way before INNER can go, and
    // INNER before OUTER.
    ASSERT_EQ(DosSetCurrentDir("A:\\"), NO_ERROR);
    EXPECT_EQ(DosDeleteDir("A:\\OUTER\\INNER"), NO_ERROR);
    EXPECT_EQ(DosDeleteDir("A:\\OUTER"), NO_ERROR);
    EXPECT_EQ(DosDeleteDir("A:\\OUTER"), ERROR_PATH_NOT_FOUND);
    EXPECT_TRUE(names("A:\\*").empty());
    EXPECT_EQ(fsck_findings(image), "");
    FSALLOCATE a{};
    ASSERT_EQ(DosQueryFSInfo(1, FSIL_ALLOC, &a, sizeof a), NO_ERROR);
    // The root has its own fixed area and takes no cluster, so with everything deleted the free
    // count equals the total. A cluster lost from the grown INNER would show here.
    EXPECT_EQ(a.cUnitAvail, a.cUnit);
}

TEST_F(FatTest, FindsFilterByAttributesAndWildcards) {
    const std::string image = floppy();
    // Each file holds its own name, which gives README the six bytes checked below.
    for (const char* n : {"ZARNPACK.001", "ZARNPACK.002", "ZARNPACK", "README", "AB", "ABC", "ABCD"})
        ASSERT_EQ(put((std::string("A:\\") + n).c_str(), n), NO_ERROR);
    ASSERT_EQ(DosCreateDir("A:\\DIR", nullptr), NO_ERROR);
    mput(image, "HIDDEN.TXT", "h");
    ASSERT_EQ(sh("mattrib -i " + quoted(image) + " +h ::HIDDEN.TXT").code, 0);
    // A name mtools keeps with a long name too: found by its short name.
    mput(image, "longer name.text", "l");
    // The pattern's dot and star also match a name with no extension, so plain ZARNPACK is listed.
    EXPECT_EQ(names("A:\\ZARNPACK.*", FILE_NORMAL), (std::vector<std::string>{"ZARNPACK.001", "ZARNPACK.002", "ZARNPACK"}));
    // A question mark at the end matches one character or none: AB and ABC fit, ABCD does not.
    EXPECT_EQ(names("A:\\AB?", FILE_NORMAL), (std::vector<std::string>{"AB", "ABC"}));
    // FILE_DIRECTORY alone would add directories to the normal files; the MUST_HAVE bit drops
    // whatever is not one.
    EXPECT_EQ(names("A:\\*", FILE_DIRECTORY | MUST_HAVE_DIRECTORY), (std::vector<std::string>{"DIR"}));
    EXPECT_EQ(names("A:\\*", FILE_HIDDEN | MUST_HAVE_HIDDEN), (std::vector<std::string>{"HIDDEN.TXT"}));
    // Seven files from the loop and LONGER~1.TEX.
    EXPECT_EQ(names("A:\\*.*", FILE_NORMAL).size(), 8u);  // no hidden file, no directory
    EXPECT_EQ(names("A:\\LONGER~1.TEX", FILE_NORMAL), (std::vector<std::string>{"LONGER~1.TEX"}));
    HDIR d = HDIR_CREATE;
    FILEFINDBUF4 f;
    ULONG count = 1;
    EXPECT_EQ(DosFindFirst("A:\\NOTHING*", &d, FILE_NORMAL, &f, sizeof f, &count, FIL_STANDARD), ERROR_NO_MORE_FILES);
    EXPECT_EQ(DosFindFirst("A:\\NODIR\\*", &d, FILE_NORMAL, &f, sizeof f, &count, FIL_STANDARD), ERROR_PATH_NOT_FOUND);
    ASSERT_EQ(DosFindFirst("A:\\README", &d, FILE_NORMAL, &f, sizeof f, &count, FIL_QUERYEASIZE), NO_ERROR);
    // A file without attributes reports 4, the size of a list that is only its own length field.
    EXPECT_EQ(f.cbList, 4u);
    EXPECT_EQ(f.cbFile, 6u);
    DosFindClose(d);
    // Deleting a file with a long name removes its long-name parts too.
    ASSERT_EQ(DosDelete("A:\\LONGER~1.TEX"), NO_ERROR);
    EXPECT_EQ(fsck_findings(image), "");
}

TEST_F(FatTest, NoExtendedAttributesAreKept) {
    floppy();
    ASSERT_EQ(put("A:\\PLAIN.TXT", "p"), NO_ERROR);
    // An FEA2LIST with one EA, .TYPE = "x".
    alignas(4) BYTE list[32] = {};
    // The list's length field, the fixed part of one entry, the name with its terminating null and
    // a value of one byte: 19 in all.
    put_u32(list, 4 + 8 + 6 + 1);
    // The name length leaves out the null, though the copy below stores six bytes.
    list[4 + 5] = 5;
    put_u16(list + 4 + 6, 1);
    std::memcpy(list + 4 + 8, ".TYPE", 6);
    list[4 + 8 + 6] = 'x';
    EAOP2 op{nullptr, list, 0};
    EXPECT_EQ(DosSetPathInfo("A:\\PLAIN.TXT", FIL_QUERYEASIZE, &op, sizeof op, 0), ERROR_EAS_NOT_SUPPORTED);
    EXPECT_EQ(DosCreateDir("A:\\WITHEAS", &op), ERROR_EAS_NOT_SUPPORTED);
    // The refusal must come before anything is made, so no directory is left behind.
    EXPECT_TRUE(names("A:\\WITHEAS").empty());
    HFILE h;
    ULONG action;
    EXPECT_EQ(DosOpen("A:\\NEW.TXT", &h, &action, 0, FILE_NORMAL, OPEN_ACTION_CREATE_IF_NEW,
                      OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE, &op),
              ERROR_EAS_NOT_SUPPORTED);
    EXPECT_TRUE(names("A:\\NEW.TXT").empty());
    // An empty list asks for nothing.
    alignas(4) BYTE empty[4];
    put_u32(empty, 4);
    EAOP2 none{nullptr, empty, 0};
    EXPECT_EQ(DosSetPathInfo("A:\\PLAIN.TXT", FIL_QUERYEASIZE, &none, sizeof none, 0), NO_ERROR);
    FILESTATUS4 fs{};
    ASSERT_EQ(DosQueryPathInfo("A:\\PLAIN.TXT", FIL_QUERYEASIZE, &fs, sizeof fs), NO_ERROR);
    EXPECT_EQ(fs.cbList, 4u);
    alignas(4) BYTE dena[64];
    // All ones asks for as many entries as fit, and lets the zero below prove that the call stored
    // a count.
    ULONG count = 0xFFFFFFFFu;
    EXPECT_EQ(DosEnumAttribute(ENUMEA_REFTYPE_PATH, "A:\\PLAIN.TXT", 1, dena, sizeof dena, &count,
                               ENUMEA_LEVEL_NO_VALUE),
              NO_ERROR);
    EXPECT_EQ(count, 0u);
    count = 0xFFFFFFFFu;
    EXPECT_EQ(DosEnumAttribute(ENUMEA_REFTYPE_PATH, "A:\\MISSING", 1, dena, sizeof dena, &count,
                               ENUMEA_LEVEL_NO_VALUE),
              ERROR_FILE_NOT_FOUND);
}
