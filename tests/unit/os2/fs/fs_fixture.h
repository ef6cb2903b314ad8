// Test fixture for the file-system half of the layer: a temporary
// directory, drives mapped into it with ZARN_DRIVE_<L> (tests/kit/temp_drive.h).
#pragma once

#include "os2/os2.h"
#include "tests/kit/temp_drive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

class FsTest : public ::testing::Test {
protected:
    drive_kit::temp_drive drives{"os2"};
    std::string tmp = drives.root();

    // Maps drive l to tmp/sub (created as a directory unless make_dir is false).
    std::string map_drive(char l, const std::string& sub, bool make_dir = true) {
        return drives.map(l, sub, make_dir);
    }
    // Maps drive l to a virtual floppy in tmp/sub, where names are found in any case.
    std::string map_floppy(char l, const std::string& sub) {
        std::string path = map_drive(l, sub);
        write_file(path + "/.zarn-medium", "removable=yes\n");
        return path;
    }
    static void write_file(const std::string& path, const std::string& text) {
        std::ofstream f(path, std::ios::binary);
        f << text;
    }
    static std::string read_file(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    static bool exists(const std::string& path) {
        struct stat st;
        return lstat(path.c_str(), &st) == 0;
    }
    static APIRET create(const char* name, HFILE* h, ULONG size = 0,
                         ULONG mode = OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE) {
        ULONG action;
        return DosOpen(name, h, &action, size, FILE_NORMAL,
                       OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS, mode, nullptr);
    }
    static APIRET open_existing(const char* name, HFILE* h, ULONG mode) {
        ULONG action;
        return DosOpen(name, h, &action, 0, FILE_NORMAL, OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS, mode,
                       nullptr);
    }
};
