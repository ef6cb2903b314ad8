// The host's names of users and groups and their numbers (os2/unix.h),
// each looked up once: a lookup may read the whole user database.
#include "os2/unix.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::mutex g_mutex;
// Never destroyed: threads may still use them while the process ends.
auto& g_owner_names = *new std::map<ULONG, std::string>;
auto& g_group_names = *new std::map<ULONG, std::string>;
auto& g_owner_ids = *new std::map<std::string, long long>;  // -1: unknown
auto& g_group_ids = *new std::map<std::string, long long>;

// One reentrant lookup in the user or group database (getpwuid_r and its
// kin); false when the key is not there.
template <typename Entry, typename Key, typename Call>
bool look_up(Call call, Key key, Entry* entry, std::vector<char>* buf) {
    Entry* found = nullptr;
    return call(key, entry, buf->data(), buf->size(), &found) == 0 && found != nullptr;
}

std::string owner_name(ULONG uid) {
    std::vector<char> buf(16384);
    passwd pw{};
    return look_up(::getpwuid_r, uid, &pw, &buf) ? pw.pw_name : "";
}

std::string group_name(ULONG gid) {
    std::vector<char> buf(16384);
    group gr{};
    return look_up(::getgrgid_r, gid, &gr, &buf) ? gr.gr_name : "";
}

long long owner_id(const std::string& name) {
    std::vector<char> buf(16384);
    passwd pw{};
    return look_up(::getpwnam_r, name.c_str(), &pw, &buf) ? static_cast<long long>(pw.pw_uid) : -1;
}

long long group_id(const std::string& name) {
    std::vector<char> buf(16384);
    group gr{};
    return look_up(::getgrnam_r, name.c_str(), &gr, &buf) ? static_cast<long long>(gr.gr_gid) : -1;
}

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
    // Read without changing it: umask(2) would change it for every thread
    // for a moment.
    static const ULONG mask = [] {
        ULONG found = 022;
        if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
            char line[128];
            unsigned value = 0;
            while (std::fgets(line, sizeof line, status))
                if (std::sscanf(line, "Umask: %o", &value) == 1) {
                    found = value & 0777;
                    break;
                }
            std::fclose(status);
        }
        return found;
    }();
    return mask;
}
