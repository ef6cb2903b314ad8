// Feeds standard input from a pipe for the length of a test, so prompts
// read their keys as if piped to the program.
#pragma once

#include <unistd.h>

#include <string>

class piped_keys {
  public:
    explicit piped_keys(const std::string& keys, bool then_end = true) {
        saved_ = dup(STDIN_FILENO);
        int fds[2];
        if (pipe(fds) != 0) return;
        dup2(fds[0], STDIN_FILENO);
        close(fds[0]);
        if (!keys.empty() && write(fds[1], keys.data(), keys.size()) < 0) return;
        if (then_end)
            close(fds[1]);
        else
            writer_ = fds[1];
    }
    ~piped_keys() {
        if (writer_ >= 0) close(writer_);
        dup2(saved_, STDIN_FILENO);
        close(saved_);
    }
    piped_keys(const piped_keys&) = delete;
    piped_keys& operator=(const piped_keys&) = delete;

  private:
    int saved_ = -1;
    int writer_ = -1;
};
