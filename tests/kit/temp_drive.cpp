/*
 * Gives a test its own folder under /tmp and maps drive letters to it, or to paths below it,
 * through environment variables. The object owns both: its destructor unsets each variable it set,
 * restores the owner's permissions and deletes the tree. A folder that cannot be removed fails the
 * test.
 */
#include "tests/kit/temp_drive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace drive_kit {

namespace fs = std::filesystem;

namespace {

std::string variable_of(char letter) { return std::string("ZARN_DRIVE_") + letter; }

// Lets the owner into everything below root again (a test may have taken
// the write permission away), never following a link out of the folder.
void make_removable(const fs::path& root) {
    std::error_code ec;
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::error_code ignored;
        // Changing permissions follows links, so links are skipped. A folder is opened up here
        // before the iterator's next step enters it.
        if (!it->is_symlink(ignored)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
}

}  // namespace

temp_drive::temp_drive(const std::string& tag) {
    std::string pattern = "/tmp/zarn-" + tag + "-XXXXXX";
    // Replaces the X characters in place, so pattern holds the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("drive_kit: mkdtemp");
        std::abort();
    }
    root_ = pattern;
}

temp_drive::~temp_drive() {
    for (char letter : letters_) unsetenv(variable_of(letter).c_str());
    make_removable(root_);
    std::error_code ec;
    fs::remove_all(root_, ec);
    if (ec) ADD_FAILURE() << "the test's folder " << root_ << " cannot be removed: " << ec.message();
}

const std::string& temp_drive::map(char letter) {
    map_to(letter, root_);
    return root_;
}

std::string temp_drive::map(char letter, const std::string& sub, bool make_dir) {
    const std::string path = root_ + "/" + sub;
    // Makes one level only, so the parents of sub must exist; a folder already there is kept.
    if (make_dir) mkdir(path.c_str(), 0777);
    map_to(letter, path);
    return path;
}

void temp_drive::map_to(char letter, const std::string& target) {
    setenv(variable_of(letter).c_str(), target.c_str(), 1);
    letters_.push_back(letter);
}

}  // namespace drive_kit
