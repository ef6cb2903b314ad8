// The layer's FAT driver on damaged images: the input is a whole floppy
// image (an anonymous file mapped as drive A). The target mounts it, walks
// every directory it can reach, reads every file, asks for free space and
// label, then writes: a file made and grown, a directory made and removed,
// files deleted. Whatever the image holds, every call must end with an OS/2
// code, and nothing may be written outside the image (its size never
// changes).
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "os2/os2.h"

namespace {

constexpr int MOST_DEPTH = 6;
constexpr int MOST_ENTRIES = 300;

int image_fd() {
    static const int fd = [] {
        const int f = memfd_create("fat-image", 0);
        const std::string path = "/proc/self/fd/" + std::to_string(f);
        setenv("ZARN_DRIVE_A", path.c_str(), 1);
        return f;
    }();
    return fd;
}

void read_file(const std::string& name) {
    HFILE h;
    ULONG action;
    if (DosOpen(name.c_str(), &h, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, nullptr) != NO_ERROR)
        return;
    static char buf[8192];
    ULONG got = 0;
    for (int i = 0; i < 64 && DosRead(h, buf, sizeof buf, &got) == NO_ERROR && got > 0; ++i) {
    }
    FILESTATUS4 fs;
    DosQueryFileInfo(h, FIL_QUERYEASIZE, &fs, sizeof fs);
    ULONG pos;
    DosSetFilePtr(h, -1, FILE_END, &pos);
    DosRead(h, buf, 16, &got);
    DosClose(h);
}

// Every entry below dir (ending with a backslash): files read, directories
// walked, up to MOST_DEPTH deep and MOST_ENTRIES in all (a damaged image may
// hold directories that contain themselves).
void walk(const std::string& dir, int depth, int& seen, std::vector<std::string>* files) {
    if (depth > MOST_DEPTH) return;
    const std::string pattern = dir + "*";
    HDIR d = HDIR_CREATE;
    FILEFINDBUF3 f;
    ULONG count = 1;
    constexpr ULONG all = FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY | FILE_ARCHIVED;
    APIRET rc = DosFindFirst(pattern.c_str(), &d, all, &f, sizeof f, &count, FIL_STANDARD);
    if (rc != NO_ERROR) return;
    std::vector<std::pair<std::string, bool>> found;
    while (rc == NO_ERROR && seen++ < MOST_ENTRIES) {
        const std::string name(f.achName, f.cchName);
        if (name != "." && name != "..") found.emplace_back(dir + name, (f.attrFile & FILE_DIRECTORY) != 0);
        count = 1;
        rc = DosFindNext(d, &f, sizeof f, &count);
    }
    DosFindClose(d);
    for (const auto& [path, is_dir] : found) {
        FILESTATUS3 fs;
        DosQueryPathInfo(path.c_str(), FIL_STANDARD, &fs, sizeof fs);
        if (is_dir) {
            walk(path + "\\", depth + 1, seen, files);
        } else {
            read_file(path);
            files->push_back(path);
        }
    }
}

void write_some(const std::vector<std::string>& files) {
    HFILE h;
    ULONG action;
    if (DosOpen("A:\\FUZZ.NEW", &h, &action, 3000, FILE_NORMAL,
                OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS,
                OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE, nullptr) == NO_ERROR) {
        static const std::vector<char> block(5000, 'z');
        ULONG done;
        DosWrite(h, block.data(), static_cast<ULONG>(block.size()), &done);
        DosSetFileSize(h, 700);
        DosClose(h);
    }
    DosCreateDir("A:\\FUZZDIR", nullptr);
    DosDeleteDir("A:\\FUZZDIR");
    for (std::size_t i = 0; i < files.size() && i < 4; ++i) DosDelete(files[i].c_str());
    DosDelete("A:\\FUZZ.NEW");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = image_fd();
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    FSALLOCATE a;
    DosQueryFSInfo(1, FSIL_ALLOC, &a, sizeof a);
    FSINFO label;
    DosQueryFSInfo(1, FSIL_VOLSER, &label, sizeof label);
    int seen = 0;
    std::vector<std::string> files;
    walk("A:\\", 0, seen, &files);
    write_some(files);
    struct stat st;
    if (fstat(fd, &st) != 0 || static_cast<std::size_t>(st.st_size) != size) __builtin_trap();
    return 0;
}
