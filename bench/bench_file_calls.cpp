// What one small file costs in the calls the programs make for it, through
// the layer, beside the fewest host calls that do the same work (what a Unix
// archiver makes): the floor under the small-file figures of
// bench_small_files.sh, which no pipeline above the calls can go below.
//
//   read:   the backup's calls per file: a find entry (FIL_STANDARD), DosOpen
//           read-only denying writers, DosQueryFileInfo with the EA size,
//           DosRead, DosClose; the host minimum reads the directory and makes
//           fstatat, openat, read and close relative to it.
//   create: the restore's calls per new file: DosOpen creating it (write
//           only, denying both, the stored size given), DosWrite,
//           DosSetFileInfo with the stored time, DosClose; the host minimum
//           makes openat(O_CREAT | O_EXCL), write, futimens and close; a
//           second host minimum names each file only when it is whole
//           (openat(O_TMPFILE), write, futimens, linkat, close).
//
// Each iteration handles one directory of 1,000 files of 42 bytes, on a
// directory drive mapped into the temp folder; items are files.
#include "os2/os2.h"
#include "os2/fs/share_records.h"

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int FILES = 1000;
constexpr char TEXT[] = "message 150\nfrom host53, 50 bytes of text\n";
constexpr ULONG TEXT_SIZE = sizeof TEXT - 1;
constexpr char ATTRIBUTE_RECORD[] = "user.os2.attrib";  // where the layer keeps attributes

// A directory drive X: on a fresh folder in the temp folder, removed at exit.
struct scratch_drive {
    std::string root;
    scratch_drive() {
        char folder[] = "/tmp/zarn-bench-calls-XXXXXX";
        if (::mkdtemp(folder) == nullptr) std::abort();
        root = folder;
        ::setenv("ZARN_DRIVE_X", root.c_str(), 1);
    }
    ~scratch_drive() { remove_tree(root); }
    static void remove_tree(const std::string& path) {
        const std::string command = "rm -rf '" + path + "'";
        if (std::system(command.c_str()) != 0) std::abort();
    }
};

scratch_drive& drive() {
    static scratch_drive d;
    return d;
}

std::string file_name(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%05d.c", i);
    return name;
}

// The read benchmarks' directory, made once with the attribute records a
// first backup leaves (one zarnsav-like pass clears the archive bits).
const std::string& read_folder() {
    static const std::string folder = [] {
        const std::string path = drive().root + "/read";
        ::mkdir(path.c_str(), 0777);
        for (int i = 0; i < FILES; ++i) {
            const std::string name = "X:\\read\\" + file_name(i);
            HFILE file = 0;
            ULONG action = 0, written = 0;
            if (DosOpen(name.c_str(), &file, &action, 0, FILE_NORMAL,
                        OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS,
                        OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYREADWRITE, nullptr) != NO_ERROR)
                std::abort();
            DosWrite(file, TEXT, TEXT_SIZE, &written);
            DosClose(file);
            FILESTATUS3 info{};
            DosQueryPathInfo(name.c_str(), FIL_STANDARD, &info, sizeof info);
            info.attrFile &= ~FILE_ARCHIVED;
            DosSetPathInfo(name.c_str(), FIL_STANDARD, &info, sizeof info, 0);
        }
        return path;
    }();
    return folder;
}

void BM_read_through_layer(benchmark::State& state) {
    read_folder();
    char buffer[4096];
    for (auto _ : state) {
        FILEFINDBUF3 found{};
        ULONG count = 1;
        HDIR search = HDIR_CREATE;
        APIRET rc = DosFindFirst("X:\\read\\*", &search, FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED,
                                 &found, sizeof found, &count, FIL_STANDARD);
        while (rc == NO_ERROR) {
            const std::string name = std::string("X:\\read\\") + found.achName;
            HFILE file = 0;
            ULONG action = 0, got = 0;
            if (DosOpen(name.c_str(), &file, &action, 0, FILE_NORMAL,
                        OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                        OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE | OPEN_FLAGS_SEQUENTIAL, nullptr) == NO_ERROR) {
                FILESTATUS4 info{};
                DosQueryFileInfo(file, FIL_QUERYEASIZE, &info, sizeof info);
                DosRead(file, buffer, info.cbFile, &got);
                DosClose(file);
            }
            count = 1;
            rc = DosFindNext(search, &found, sizeof found, &count);
        }
        DosFindClose(search);
    }
    state.SetItemsProcessed(state.iterations() * FILES);
}

void BM_read_host_minimum(benchmark::State& state) {
    const std::string& folder = read_folder();
    char buffer[4096];
    for (auto _ : state) {
        DIR* directory = ::opendir(folder.c_str());
        const int at = ::dirfd(directory);
        while (const dirent* entry = ::readdir(directory)) {
            if (entry->d_name[0] == '.') continue;
            struct stat st;
            if (::fstatat(at, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            const int fd = ::openat(at, entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            if (fd < 0) continue;
            benchmark::DoNotOptimize(::read(fd, buffer, static_cast<std::size_t>(st.st_size)));
            ::close(fd);
        }
        ::closedir(directory);
    }
    state.SetItemsProcessed(state.iterations() * FILES);
}

// The host calls the layer makes for the backup's calls today, made
// directly: what is left when the layer's own work is taken away. The
// drive's root is looked at for every call that names a path (the mapping
// is resolved at each access), the sharing records take and test two
// bytes each, the attributes and the EA size come from extended attributes.
void BM_read_same_host_calls(benchmark::State& state) {
    const std::string& folder = read_folder();
    const std::string& root = drive().root;
    char buffer[4096], record[128], names[1024];
    for (auto _ : state) {
        DIR* directory = ::opendir(folder.c_str());
        while (const dirent* entry = ::readdir(directory)) {
            if (entry->d_name[0] == '.') continue;
            const std::string path = folder + "/" + entry->d_name;
            struct stat st;
            ::lstat(path.c_str(), &st);  // the find entry
            ::getxattr(path.c_str(), ATTRIBUTE_RECORD, record, sizeof record);
            ::stat(root.c_str(), &st);  // DosOpen
            ::lstat(path.c_str(), &st);
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
            if (fd < 0) continue;
            struct flock lock{};
            lock.l_type = F_RDLCK;
            lock.l_whence = SEEK_SET;
            lock.l_start = os2fs::SHARE_BASE + 3;
            lock.l_len = 2;
            ::fcntl(fd, F_OFD_SETLK, &lock);
            lock.l_type = F_WRLCK;
            lock.l_start = os2fs::SHARE_BASE + 1;
            ::fcntl(fd, F_OFD_GETLK, &lock);
            ::fstat(fd, &st);  // DosQueryFileInfo
            ::flistxattr(fd, names, sizeof names);
            ::fgetxattr(fd, ATTRIBUTE_RECORD, record, sizeof record);
            benchmark::DoNotOptimize(::read(fd, buffer, static_cast<std::size_t>(st.st_size)));
            ::close(fd);
        }
        ::closedir(directory);
    }
    state.SetItemsProcessed(state.iterations() * FILES);
}

// A new empty folder for each iteration of a create benchmark, made and
// removed outside the timing. They lie one level down: a change in the
// drive's root makes the layer look at the drive's descriptor again.
std::string fresh_folder(benchmark::State& state, const char* name) {
    state.PauseTiming();
    const std::string parent = drive().root + "/new";
    ::mkdir(parent.c_str(), 0777);
    const std::string path = parent + "/" + name;
    scratch_drive::remove_tree(path);
    ::mkdir(path.c_str(), 0777);
    ::sync();
    state.ResumeTiming();
    return path;
}

void BM_create_through_layer(benchmark::State& state) {
    for (auto _ : state) {
        fresh_folder(state, "create");
        for (int i = 0; i < FILES; ++i) {
            const std::string name = "X:\\new\\create\\" + file_name(i);
            HFILE file = 0;
            ULONG action = 0, written = 0;
            if (DosOpen(name.c_str(), &file, &action, TEXT_SIZE, FILE_NORMAL,
                        OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                        OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYREADWRITE | OPEN_FLAGS_SEQUENTIAL |
                            OPEN_FLAGS_FAIL_ON_ERROR,
                        nullptr) != NO_ERROR)
                std::abort();
            DosWrite(file, TEXT, TEXT_SIZE, &written);
            FILESTATUS3 info{};
            info.fdateLastWrite = make_fdate(2026, 12, 16);
            info.attrFile = FILE_ARCHIVED;
            DosSetFileInfo(file, FIL_STANDARD, &info, sizeof info);
            DosClose(file);
        }
    }
    state.SetItemsProcessed(state.iterations() * FILES);
}

void BM_create_host_minimum(benchmark::State& state) {
    for (auto _ : state) {
        const std::string folder = fresh_folder(state, "create-host");
        const int at = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int i = 0; i < FILES; ++i) {
            const int fd = ::openat(at, file_name(i).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) std::abort();
            benchmark::DoNotOptimize(::write(fd, TEXT, TEXT_SIZE));
            const struct timespec times[2] = {{0, UTIME_OMIT}, {1797427554, 0}};
            ::futimens(fd, times);
            ::close(fd);
        }
        ::close(at);
    }
    state.SetItemsProcessed(state.iterations() * FILES);
}

// The fewest host calls that give a new file its name only once it is
// whole (so that a kill leaves nothing under the name): an unnamed file
// made in the directory, written, timed, then linked in. What it costs
// over BM_create_host_minimum is the floor of the restore's guarantee.
void BM_create_host_minimum_unnamed(benchmark::State& state) {
    for (auto _ : state) {
        const std::string folder = fresh_folder(state, "create-unnamed");
        const int at = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int i = 0; i < FILES; ++i) {
            const int fd = ::openat(at, ".", O_RDWR | O_TMPFILE | O_CLOEXEC, 0666);
            if (fd < 0) std::abort();
            benchmark::DoNotOptimize(::write(fd, TEXT, TEXT_SIZE));
            const struct timespec times[2] = {{0, UTIME_OMIT}, {1797427554, 0}};
            ::futimens(fd, times);
            if (::linkat(fd, "", at, file_name(i).c_str(), AT_EMPTY_PATH) != 0) std::abort();
            ::close(fd);
        }
        ::close(at);
    }
    state.SetItemsProcessed(state.iterations() * FILES);
}

// The host calls the layer makes for the restore's calls today, made
// directly (see BM_read_same_host_calls).
void BM_create_same_host_calls(benchmark::State& state) {
    const std::string& root = drive().root;
    for (auto _ : state) {
        const std::string folder = fresh_folder(state, "create-same");
        for (int i = 0; i < FILES; ++i) {
            const std::string path = folder + "/" + file_name(i);
            struct stat st;
            ::stat(root.c_str(), &st);  // DosOpen
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
            if (fd < 0) std::abort();
            struct flock lock{};  // denying both: one exclusive record
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            lock.l_start = os2fs::SHARE_BASE + 1;
            lock.l_len = 4;
            ::fcntl(fd, F_OFD_SETLK, &lock);
            benchmark::DoNotOptimize(::write(fd, TEXT, TEXT_SIZE));
            ::stat(root.c_str(), &st);  // DosSetFileInfo
            ::fstat(fd, &st);
            const struct timespec times[2] = {{0, UTIME_OMIT}, {1797427554, 0}};
            ::futimens(fd, times);
            ::close(fd);
        }
    }
    state.SetItemsProcessed(state.iterations() * FILES);
}

}  // namespace

BENCHMARK(BM_read_host_minimum)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_read_same_host_calls)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_read_through_layer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_create_host_minimum)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_create_host_minimum_unnamed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_create_same_host_calls)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_create_through_layer)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
