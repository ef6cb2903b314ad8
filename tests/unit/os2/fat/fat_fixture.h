// Test fixture for FAT images: drives mapped to image files made and
// checked by the system's own FAT tools (mformat, mkfs.fat, mcopy, mdir,
// fsck.fat), so that what the layer writes is read by another
// implementation and what others write is read by the layer.
#pragma once

#include "tests/unit/os2/fs/fs_fixture.h"

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

class FatTest : public FsTest {
protected:
    // Output and exit code of a shell command.
    struct Ran {
        int code = -1;
        std::string out;
    };
    static Ran sh(const std::string& command) {
        Ran r;
        FILE* p = popen((command + " 2>&1").c_str(), "r");
        if (!p) return r;
        char buf[4096];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
        const int status = pclose(p);
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return r;
    }
    static std::string quoted(const std::string& s) { return "'" + s + "'"; }

    // A new image of a standard floppy size (kilobytes: 720, 1200, 1440,
    // 2880) from mformat, mapped as drive A.
    std::string floppy(unsigned kilobytes = 1440, const std::string& name = "floppy.img") {
        const std::string path = map_drive('A', name, false);
        const Ran r = sh("mformat -C -i " + quoted(path) + " -f " + std::to_string(kilobytes) + " ::");
        EXPECT_EQ(r.code, 0) << r.out;
        return path;
    }
    // A FAT16 image of that many kilobytes from mkfs.fat, mapped as drive A.
    std::string fat16(unsigned kilobytes, const std::string& name = "fat16.img") {
        const std::string path = map_drive('A', name, false);
        const Ran r = sh("mkfs.fat -F 16 -C " + quoted(path) + " " + std::to_string(kilobytes));
        EXPECT_EQ(r.code, 0) << r.out;
        return path;
    }
    // fsck.fat's report when it finds anything to repair, else empty.
    static std::string fsck_findings(const std::string& image) {
        const Ran r = sh("fsck.fat -n " + quoted(image));
        return r.code == 0 ? std::string() : r.out;
    }
    // The bytes of a file on the image as mcopy reads them.
    static std::string mread(const std::string& image, const std::string& name) {
        const Ran r = sh("mcopy -n -i " + quoted(image) + " ::" + quoted(name) + " -");
        EXPECT_EQ(r.code, 0) << r.out;
        return r.out;
    }
    // Puts a host file's bytes onto the image under name with mcopy.
    void mput(const std::string& image, const std::string& name, const std::string& bytes) {
        const std::string host = tmp + "/mput.tmp";
        write_file(host, bytes);
        const Ran r = sh("mcopy -n -o -i " + quoted(image) + " " + quoted(host) + " ::" + quoted(name));
        EXPECT_EQ(r.code, 0) << r.out;
    }
    static std::string pattern(std::size_t n, unsigned seed = 1) {
        std::string s(n, '\0');
        unsigned x = seed;
        for (auto& c : s) {
            x = x * 1103515245u + 12345u;
            c = static_cast<char>(x >> 16);
        }
        return s;
    }
    // Writes a whole file through the layer (created or replaced).
    static APIRET put(const char* name, const std::string& bytes, ULONG initial = 0) {
        HFILE h;
        if (APIRET rc = create(name, &h, initial)) return rc;
        ULONG n = 0;
        APIRET rc = DosWrite(h, bytes.data(), static_cast<ULONG>(bytes.size()), &n);
        if (!rc && n != bytes.size()) rc = ERROR_WRITE_FAULT;
        if (!rc && initial > bytes.size()) rc = DosSetFileSize(h, static_cast<ULONG>(bytes.size()));
        DosClose(h);
        return rc;
    }
    // Reads a whole file through the layer.
    static std::string get(const char* name, APIRET* rc_out = nullptr) {
        HFILE h;
        std::string out;
        APIRET rc = open_existing(name, &h, OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE);
        if (!rc) {
            char buf[7000];  // not a multiple of any cluster size
            ULONG n = 0;
            while ((rc = DosRead(h, buf, sizeof buf, &n)) == NO_ERROR && n > 0) out.append(buf, n);
            DosClose(h);
        }
        if (rc_out) *rc_out = rc;
        return out;
    }
    // Names a find lists, in the order it lists them.
    static std::vector<std::string> names(const char* wildcard_path, ULONG attributes = FILE_NORMAL | FILE_DIRECTORY) {
        std::vector<std::string> out;
        HDIR d = HDIR_CREATE;
        FILEFINDBUF3 f;
        ULONG count = 1;
        APIRET rc = DosFindFirst(wildcard_path, &d, attributes, &f, sizeof f, &count, FIL_STANDARD);
        while (rc == NO_ERROR) {
            out.emplace_back(f.achName, f.cchName);
            count = 1;
            rc = DosFindNext(d, &f, sizeof f, &count);
        }
        if (!out.empty()) DosFindClose(d);
        return out;
    }
};
