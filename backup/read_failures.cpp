#include "backup/read_failures.h"

#include <mutex>
#include <set>

namespace backup {

namespace {

std::mutex failures_lock;
std::set<std::string>& failures() {
    static std::set<std::string> paths;
    return paths;
}

}  // namespace

void note_read_failure(const std::string& path) {
    std::lock_guard<std::mutex> hold(failures_lock);
    failures().insert(path);
}

bool take_read_failure(const std::string& path) {
    std::lock_guard<std::mutex> hold(failures_lock);
    return failures().erase(path) != 0;
}

}  // namespace backup
