// The layer's FAT driver on damaged images: the input is a whole floppy
// image (an anonymous file mapped as drive A). The target mounts it, walks
// every directory it can reach, reads every file, asks for free space and
// label, then writes: a file made and grown, a directory made and removed,
// files deleted, and a file written after them into what they gave back.
// Whatever the image holds, every call must end with an OS/2 code, nothing
// may be written outside the image (its size never changes), and after
// every write the clusters of the files it did not touch keep their bytes
// (a damaged image is never made worse).
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "os2/fat/fat_internal.h"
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

// The clusters a file's entry accounts for as the driver reads them (a
// short chain: those it has), with those of its directory when asked.
void add_clusters(const std::string& name, bool with_directory, std::set<std::uint32_t>* out) {
    using namespace os2fs::fat;
    Target t;
    if (target_of(name.c_str(), false, &t) != NO_ERROR) return;
    Session session(*t.vol);
    Place p;
    if (session.status() != NO_ERROR || locate(*t.vol, t.comps, &p) != NO_ERROR) return;
    if (with_directory) out->insert(p.dir.chain.begin(), p.dir.chain.end());
    if (p.index < 0) return;
    std::vector<std::uint32_t> chain;
    chain_of_entry(*t.vol, p.dir.slots[p.index].bytes, &chain);
    out->insert(chain.begin(), chain.end());
}

// The bytes of every cluster of the files the writes leave alone that no
// touched file or its directory claims too.
class KeptClusters {
public:
    KeptClusters(int fd, const std::vector<std::string>& files, const std::vector<std::string>& touched) : fd_(fd) {
        std::set<std::uint32_t> kept, claimed;
        for (const auto& name : touched) add_clusters(name, true, &claimed);
        for (const auto& name : files) add_clusters(name, false, &kept);
        os2fs::fat::Target t;
        if (os2fs::fat::target_of("A:\\", false, &t) != NO_ERROR) return;
        layout_ = t.vol->layout;
        for (std::uint32_t c : kept)
            if (!claimed.count(c)) clusters_.emplace_back(c, bytes_of(c));
    }
    void check() const {
        for (const auto& [c, bytes] : clusters_)
            if (bytes_of(c) != bytes) __builtin_trap();
    }

private:
    std::string bytes_of(std::uint32_t c) const {
        std::string out(layout_.cluster_bytes, '\0');
        const ssize_t got = pread(fd_, out.data(), out.size(), static_cast<off_t>(layout_.cluster_offset(c)));
        out.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return out;
    }
    int fd_;
    os2fs::fat::Layout layout_;
    std::vector<std::pair<std::uint32_t, std::string>> clusters_;
};

void write_file(const char* name, std::size_t bytes, ULONG cut, const KeptClusters& kept) {
    HFILE h;
    ULONG action;
    if (DosOpen(name, &h, &action, 3000, FILE_NORMAL, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS,
                OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE, nullptr) != NO_ERROR)
        return;
    kept.check();
    // In pieces, so that a nearly full disk takes what fits.
    static const std::vector<char> block(2048, 'z');
    ULONG done;
    for (std::size_t at = 0; at < bytes; at += block.size()) {
        const auto n = static_cast<ULONG>(std::min(bytes - at, block.size()));
        const APIRET rc = DosWrite(h, block.data(), n, &done);
        kept.check();
        if (rc != NO_ERROR) break;
    }
    DosSetFileSize(h, cut);
    kept.check();
    DosClose(h);
    kept.check();
}

void write_some(int fd, const std::vector<std::string>& files) {
    std::vector<std::string> deleted(files.begin(), files.begin() + std::min<std::size_t>(files.size(), 4));
    std::vector<std::string> touched = deleted;
    touched.insert(touched.end(), {"A:\\FUZZ.NEW", "A:\\FUZZ.TWO", "A:\\FUZZDIR"});
    const KeptClusters kept(fd, files, touched);
    write_file("A:\\FUZZ.NEW", 5000, 700, kept);
    DosCreateDir("A:\\FUZZDIR", nullptr);
    kept.check();
    DosDeleteDir("A:\\FUZZDIR");
    kept.check();
    for (const auto& name : deleted) {
        DosDelete(name.c_str());
        kept.check();
    }
    // Whatever the deletes gave back is taken again.
    write_file("A:\\FUZZ.TWO", 64000, 64000, kept);
    DosDelete("A:\\FUZZ.NEW");
    kept.check();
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
    write_some(fd, files);
    struct stat st;
    if (fstat(fd, &st) != 0 || static_cast<std::size_t>(st.st_size) != size) __builtin_trap();
    return 0;
}
