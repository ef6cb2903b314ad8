// The host's names of users and groups and their numbers (os2/unix.h),
// each looked up once: a lookup may read the whole user database.
#include "os2/unix.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Translates between the numbers and names of users and groups, asking the system's databases only
// on the first request for a key. The public lookups go through kept, which holds this one mutex
// for all four maps, also while a lookup runs. A failed lookup is kept too, as an empty name or
// -1, so a user added later stays unknown to a process that has already asked.
std::mutex g_mutex;
// Never destroyed: threads may still use them while the process ends.
auto& g_owner_names = *new std::map<ULONG, std::string>;
auto& g_group_names = *new std::map<ULONG, std::string>;
auto& g_owner_ids = *new std::map<std::string, long long>;  // -1: unknown
auto& g_group_ids = *new std::map<std::string, long long>;

std::string owner_name(ULONG uid) {
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    // found->pw_name points into buf, so the name must be copied into the returned string before
    // buf goes.
    if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || !found) return "";
    return found->pw_name;
}

std::string group_name(ULONG gid) {
    std::vector<char> buf(16384);
    group gr{};
    group* found = nullptr;
    if (::getgrgid_r(gid, &gr, buf.data(), buf.size(), &found) != 0 || !found) return "";
    return found->gr_name;
}

// Wider than a 32-bit number, so that -1 for an unknown name stays apart from the largest id,
// 4294967295.
long long owner_id(const std::string& name) {
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwnam_r(name.c_str(), &pw, buf.data(), buf.size(), &found) != 0 || !found) return -1;
    return found->pw_uid;
}

long long group_id(const std::string& name) {
    std::vector<char> buf(16384);
    group gr{};
    group* found = nullptr;
    if (::getgrnam_r(name.c_str(), &gr, buf.data(), buf.size(), &found) != 0 || !found) return -1;
    return found->gr_gid;
}

// The reference outlives the lock. That holds because map nodes do not move on insertion and no
// entry is changed or erased; the c_str pointers handed out by UnixOwnerName and UnixGroupName
// depend on it.
template <typename Key, typename Value, typename Lookup>
const Value& kept(std::map<Key, Value>& cache, const Key& key, Lookup lookup) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(key, lookup(key)).first;
    return it->second;
}

}  // namespace

const char* UnixOwnerName(ULONG uid) { return kept(g_owner_names, uid, owner_name).c_str(); }
const char* UnixGroupName(ULONG gid) { return kept(g_group_names, gid, group_name).c_str(); }

bool UnixOwnerId(const char* name, ULONG* uid) {
    const long long id = kept(g_owner_ids, std::string(name), owner_id);
    if (id < 0) return false;
    *uid = static_cast<ULONG>(id);
    return true;
}

bool UnixGroupId(const char* name, ULONG* gid) {
    const long long id = kept(g_group_ids, std::string(name), group_id);
    if (id < 0) return false;
    *gid = static_cast<ULONG>(id);
    return true;
}

bool UnixIsSuperuser() {
    static const bool superuser = ::geteuid() == 0;  // asked once: the program never changes it
    return superuser;
}

ULONG UnixCreationMask() {
    static const ULONG mask = [] {
        // umask can only be read by setting it, so the old value is put back at once. The static
        // initialiser does this a single time, even with several threads.
        const mode_t old = ::umask(022);
        ::umask(old);
        return static_cast<ULONG>(old);
    }();
    return mask;
}
