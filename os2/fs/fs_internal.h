// Private declarations shared by the file-system half of the layer.
#pragma once

#include "os2/os2.h"
#include "os2/unix.h"

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace os2fs {

// ---------------------------------------------------------------- errors.cpp

// Where an errno arose: some errno values mean different OS/2 codes by context.
enum class ErrCtx { Generic, Path, Ea };
// The one table from errno to OS/2 return codes.
APIRET from_errno(int err, ErrCtx ctx = ErrCtx::Generic);

// ---------------------------------------------------------------- drive.cpp

// Name of the descriptor that turns a directory into a virtual floppy.
constexpr const char* MEDIUM_DESCRIPTOR = ".zarn-medium";

enum class DriveKind { Directory, Medium };

struct DriveInfo {
    int number = 0;           // 1 (A) to 26 (Z)
    DriveKind kind = DriveKind::Directory;
    std::string root;         // host path of the target (the mapping, as given)
    bool is_block = false;    // Medium: a block device (else an image file)
    bool virtual_medium = false;  // Directory with a descriptor
    bool has_capacity = false;
    std::uint64_t capacity = 0;
    bool write_protected = false;
    bool formatted = true;
    int removable = -1;       // descriptor value, -1 when not given
    dev_t root_dev = 0;       // Directory: the root's device and inode
    ino_t root_ino = 0;
};

// media_list.cpp: the host path in drive number (1 to 26): the mapping, or
// the medium of a list that is in the drive; false when not mapped (or
// mapped to an empty value).
bool drive_target(int number, std::string* target);

// Looks a drive up (number 1 to 26) at this moment: the mapping is resolved
// at every call. 15 for a bad number, 21 when no disk is in the drive.
APIRET query_drive(int number, DriveInfo* out);
// The same, and fails as a file-system call on that drive would: 26 for a
// raw medium (image file, block device) and for an unformatted virtual
// floppy.
APIRET query_fs_drive(int number, DriveInfo* out);
// Bytes the files on a virtual floppy occupy (512-byte units), descriptor
// excluded.
std::uint64_t medium_used_bytes(const std::string& root);
// 0 removable, 1 fixed (the DSK_BLOCKREMOVABLE answer) for a drive.
int drive_fixed(const DriveInfo& d);
// Whether a host path holds a removable medium according to sysfs.
bool host_path_removable(const std::string& host);
std::uint64_t round512(std::uint64_t n);

// ---------------------------------------------------------------- in_root.cpp

// The root directory of a drive whose links must stay inside it, open.
struct RootDir {
    int fd = -1;          // O_PATH descriptor of the root
    std::string real;     // the host's name of it (no links)
    dev_t dev = 0;
    ino_t ino = 0;
    RootDir() = default;
    RootDir(const RootDir&) = delete;
    RootDir& operator=(const RootDir&) = delete;
    ~RootDir();
};

// The root a directory drive's host paths are resolved in, kept open while
// the mapping names the same directory; none (*out empty) for a drive
// whose root is the host's root and for media. 21 when it cannot be opened.
APIRET confining_root(const DriveInfo& info, std::shared_ptr<const RootDir>* out);
// A host path below a drive's root (root_name, as mapped) relative to it
// ("." for the root).
std::string_view below_root(const std::string& root_name, const std::string& host);
// openat2 of rel inside the root: links (and "..") never lead out of it.
// links_allowed false: any link on the way fails with ELOOP. -1 and errno
// on failure.
int open_in_root(const RootDir& root, std::string_view rel, int flags, mode_t mode, bool links_allowed);
// The host path (root_name and names without links below it) of what rel
// leads to inside the root, following a link as last component when
// follow. 0, or the errno of the failure (ENOENT: it leads nowhere inside).
int host_path_in_root(const RootDir& root, const std::string& root_name, std::string_view rel, bool follow,
                      std::string* host);
// True when the directories of rel (itself a directory) hold no link.
bool dirs_without_links(const RootDir& root, std::string_view rel);
// Notes that a host path led to the object dev/ino inside root; whether
// it was noted so. A few thousand names are kept.
void note_inside(const RootDir& root, const std::string& host, dev_t dev, ino_t ino);
bool known_inside(const RootDir& root, const std::string& host, dev_t dev, ino_t ino);

// ---------------------------------------------------------------- path.cpp

struct Resolved {
    int drive = 0;            // 1-26, or 0 for a name without a drive
    DriveInfo info;           // valid when drive != 0
    std::string root;         // host path of the drive root; for no drive "." (the
                              // host's current directory) or "/"
    std::string host;         // host path of the object
    std::string parent;       // host path of the directory holding it
    std::string last;         // host name of the last component (empty for a root)
    std::string last_os2;     // last component as given (code page 437)
    bool exists = false;      // the object exists (lstat)
    bool is_root = false;     // the path names a drive root
    bool unchecked = false;   // RESOLVE_CREATE_UNCHECKED took the name as given
    struct stat st{};         // stat (following links) when exists
    // A drive whose links stay inside it: its root, open. The directories
    // of host hold no link (host names the object itself, not what a link
    // leads to) unless dirs_unchecked says RESOLVE_CALLER_CONFINES left
    // that to the caller.
    std::shared_ptr<const RootDir> root_dir;
    bool dirs_unchecked = false;
    bool link = false;        // the last component is a symbolic link
    dev_t name_dev = 0;       // when exists: the object the name itself is (lstat)
    ino_t name_ino = 0;
    std::string target;       // a link: the host path of what it leads to (inside the drive), else empty
};

// The host path of what a name leads to: the object, or where its link leads.
inline const std::string& followed(const Resolved& r) { return r.link ? r.target : r.host; }

enum ResolveFlags : unsigned {
    RESOLVE_WILDCARDS = 1,    // the last component may hold * and ? (find)
    // The caller creates the last component exclusively (O_EXCL) and
    // resolves again when that fails: where only the name exactly as given
    // could be the object, it is taken without looking (out->unchecked;
    // exists is then unknown).
    RESOLVE_CREATE_UNCHECKED = 2,
    // The caller opens the name with open_resolved, which finds a link on
    // the way: the directories of the path are not checked here.
    RESOLVE_CALLER_CONFINES = 4,
};

// Resolves an OS/2 name (code page 437) to a host path: drive, current
// directories, "." and "..", lookup of every component (exact names first;
// another case where the drive allows it: any entry on a virtual floppy, a
// directory for a name in capitals on a host directory).
// Fails with 15, 21, 26, 3 (a directory of the path is missing), 123 (bad
// character), 206 (name too long).
APIRET resolve(const char* os2name, Resolved* out, unsigned flags = 0);

// Opens a host path that r (or where its link leads) names: inside the
// drive's root where it has one, where a link on the way fails with ELOOP
// while r.dirs_unchecked. -1 and errno on failure.
int open_resolved(const Resolved& r, const std::string& host, int flags, mode_t mode);
// Opens the directory r's name lies in (O_TMPFILE makes a file there) as a
// directory on the way to that name: inside the drive's root, or below the
// current directory for a name without a drive, even where the directory
// is one component (a link in the current directory leading out of it is
// no way to a name below it). -1 and errno on failure.
int open_parent_resolved(const Resolved& r, int flags, mode_t mode);
// Whether that directory is one below the current directory (a name
// without a drive, not the current directory itself).
bool parent_below_cwd(const Resolved& r);
// Whether a host path of a name without a drive is taken below the current
// directory (relative, not climbing out of it with "..").
bool beneath_cwd(const Resolved& r, const std::string& host);
// openat2 of a path below the current directory: no link on the way leads
// out of it (ENOTDIR when one would). -1 and errno on failure.
int open_beneath_cwd(const std::string& host, int flags, mode_t mode);

// True when a host directory entry name is the medium descriptor of a root.
bool is_descriptor(const Resolved& r);

// Validity of one component given by the caller (no wildcards unless asked).
APIRET check_component(std::string_view comp, bool wildcards);

// A drive's current directory (components in code page 437), for drives
// whose names the layer resolves elsewhere (FAT volumes).
std::vector<std::string> drive_current_dir(int drive);
void set_drive_current_dir(int drive, std::vector<std::string> comps);

// ---------------------------------------------------------------- find.cpp

// OS/2 wildcard match of one name (code page 437): without regard to case;
// "*" any run of characters; "?" one character, or nothing at the end of a
// name part; a "." in the pattern also matches the end of a name without
// one, so "*.*" matches every name and "X.*" matches "X".
bool wildcard_match(std::string_view pattern, std::string_view name);

// ---------------------------------------------------------------- datetime.cpp

void to_fdate_ftime(std::int64_t unix_seconds, FDATE* d, FTIME* t);
// Seconds since the epoch for a local packed date and time (fields out of
// range are clamped to valid values).
std::int64_t from_fdate_ftime(FDATE d, FTIME t);

// ---------------------------------------------------------------- attrib.cpp

// OS/2 attribute word of an object: directory, read-only (owner write bit),
// hidden, system and archive (from the user.os2.attrib record).
ULONG query_attributes(const std::string& host, int fd, const struct stat& st);
// The same when the names of the object's xattrs are at hand: without a
// record among them nothing more is read.
ULONG query_attributes_listed(const std::string& host, int fd, const struct stat& st,
                              const std::vector<std::string>& xattr_names);
// Sets read-only, hidden, system and archive. The record keeps the current
// modification time and size; known, when given, is the object's stat of a
// moment ago (nothing changed since). record_absent: the caller knows the
// object has no record (nothing to remove for plain attributes).
APIRET set_attributes(const std::string& host, int fd, ULONG attr, const struct stat* known = nullptr,
                      bool record_absent = false);
// How many attribute records this process has written so far. A handle
// that made its file without one, while this count has not moved, knows
// that the file has none (the suite's other processes cannot open it
// meanwhile when it is held denying both, as the restore program does).
std::uint64_t attribute_records_written();

// ---------------------------------------------------------------- ea.cpp

// Bytes an FEA2LIST of all EAs of the object takes (4 with none).
ULONG ea_list_size(const std::string& host, int fd);
// The same from the names of the object's xattrs (x_names).
ULONG ea_list_size_listed(const std::string& host, int fd, const std::vector<std::string>& xattr_names);
// Applies an FEA2LIST (EAOP2 set): each EA set, value length 0 deletes.
APIRET ea_set_list(const std::string& host, int fd, const BYTE* fea2list, ULONG* oError);
// Fills an FEA2LIST from a GEA2LIST (EAOP2 query, level 3).
APIRET ea_query_list(const std::string& host, int fd, const BYTE* gea2list, BYTE* fea2list,
                     ULONG* oError);
// True when name is one of the layer's own xattrs ("user.os2.").
bool is_layer_xattr(std::string_view xattr_name);

// Extended attribute calls on a handle (fd >= 0) or else a path, following
// links. x_set and x_remove give a file whose owner write bit is clear the
// write permission for the moment of the call when the host demands it.
// They return -1 with errno set on failure.
long x_get(const std::string& host, int fd, const char* name, void* buf, std::size_t n);
int x_set(const std::string& host, int fd, const char* name, const void* v, std::size_t n);
int x_remove(const std::string& host, int fd, const char* name);
long x_list(const std::string& host, int fd, char* buf, std::size_t n);
// All xattr names of an object (empty on failure or no support).
std::vector<std::string> x_names(const std::string& host, int fd);

// ---------------------------------------------------------------- file.cpp

// Host descriptor and path behind an open handle (for info and EA calls).
struct HandleRef {
    int fd = -1;
    std::string host;
    int drive = 0;
    bool dasd = false;
    bool record_absent = false;  // the file has no attribute record (see attribute_records_written)
    std::shared_ptr<const RootDir> root_dir;  // the drive's root where links stay inside it
    bool can_write = false;
    bool has_capacity = false;   // on a virtual floppy: its writes are checked against the capacity
    bool fat = false;            // a file on a FAT drive (fd is -1)
    bool unnamed = false;        // a private file not yet named (made with the ordinary permissions)
};
APIRET handle_ref(HFILE h, HandleRef* out);

// A file made with OPEN_FLAGS_PRIVATE whose handle was taken out of the
// table: on a host directory without a name yet (unnamed: fd still open,
// for the caller to close), else closed and found under private_name.
struct NewFile {
    std::string private_name;  // the OS/2 name it was made under
    bool unnamed = false;
    int fd = -1;
    std::string host;          // the host path of private_name
    std::string parent;
    int drive = 0;
};
APIRET take_new_file(HFILE h, NewFile* out);

// Whether any handle of any process of the suite holds the file open
// (sharing records present).
bool file_in_use(const std::string& host);

// Fill a FILESTATUS3L-like record.
struct FileStatus {
    FDATE cdate = 0, adate = 0, wdate = 0;
    FTIME ctime = 0, atime = 0, wtime = 0;
    std::int64_t size = 0;
    std::int64_t alloc = 0;
    ULONG attr = 0;
};
void status_of(const std::string& host, int fd, const struct stat& st, FileStatus* out);
// The same and the size of the object's full FEA2LIST (FIL_QUERYEASIZE),
// from one listing of its xattr names.
void status_and_ea_size(const std::string& host, int fd, const struct stat& st, FileStatus* out, ULONG* cb_list);

// The status of a symbolic link itself: its own times, the length of its
// target text as its size, no attribute record (a link always reads as
// changed since the last backup).
void status_of_link(const std::string& host, const struct stat& lst, FileStatus* out);
// A name beginning with "." (not "." or "..") is how a host file says it is
// hidden: host is a host path, its last component is looked at.
bool dot_named(std::string_view host);

// One entry a search found (find.cpp keeps them until DosFindNext).
struct FindEntry {
    std::string name;  // code page 437
    FileStatus st;
    ULONG cb_list = 4;
    bool has_host_data = false;  // host_data holds what the lstat of the search gave (host drives)
    UNIXINFO host_data{};
};

// ---------------------------------------------------------------- unix_info.cpp

void unix_info_of(const struct stat& st, UNIXINFO* info);

// ---------------------------------------------------------------- fileinfo.cpp

// Writes a status at level 1 (FILESTATUS3), 11 (FILESTATUS3L) or 2
// (FILESTATUS4, with cb_list); 111 when cb is too small, 124 for any other
// level.
APIRET put_status(const FileStatus& fs, ULONG cb_list, ULONG level, PVOID info, ULONG cb);
// What a set at level 1 or 11 asks for: times (a zero pair leaves that time
// as it is) and attributes.
struct StandardSet {
    FDATE adate = 0, wdate = 0;
    FTIME atime = 0, wtime = 0;
    ULONG attr = 0;
};
// 122 when cb is too small for the level.
APIRET read_standard(ULONG level, const void* info, ULONG cb, StandardSet* out);

}  // namespace os2fs
