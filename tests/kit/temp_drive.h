// A temporary folder for a test, with drive letters mapped into it through
// ZARN_DRIVE_<L> as a user maps them. When it goes, its mappings go and the
// folder goes with all it holds (parts made read-only included). The unit
// tests that need a drive of their own, or just a folder, take one here.
#pragma once

#include <string>
#include <vector>

namespace drive_kit {

class temp_drive {
public:
    // Makes /tmp/zarn-<tag>-XXXXXX (the tag says whose folder it is).
    explicit temp_drive(const std::string& tag);
    ~temp_drive();
    temp_drive(const temp_drive&) = delete;
    temp_drive& operator=(const temp_drive&) = delete;

    const std::string& root() const { return root_; }

    // Maps drive `letter` to the folder itself; returns its path.
    const std::string& map(char letter);
    // Maps drive `letter` to root/sub, made a directory unless make_dir is
    // false (for an image file, a link or a path that is missing on
    // purpose); returns that path.
    std::string map(char letter, const std::string& sub, bool make_dir = true);

private:
    void map_to(char letter, const std::string& target);

    std::string root_;
    std::vector<char> letters_;  // unmapped again at the end
};

}  // namespace drive_kit
