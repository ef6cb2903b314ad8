// DosExecPgm (the command processor is /bin/sh -c) and DosError.
#include "os2/codepage.h"
#include "os2/fs/fs_internal.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

// DosExecPgm runs one program to its end: it builds an argument vector, spawns the child, waits
// for it and turns the wait status into result codes. A program whose base name is CMD becomes a
// shell command line, with "nul" redirections rewritten; other programs start directly, their
// argument text cut at blanks. Argument and environment text goes from code page 437 to UTF-8 on
// the way. The string vectors own the text that the pointer arrays refer to, so they must stay
// unchanged until the spawn.
extern char** environ;

namespace {

std::string upper_ascii(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The argument text of an OS/2 argument block: "prog\0args\0\0" or just
// "args\0".
std::string argument_text(PCSZ pArg) {
    if (!pArg) return {};
    std::string first(pArg);
    const char* second = pArg + first.size() + 1;
    // A first string that begins with a slash, blanks aside, is taken as the arguments: "/C dir"
    // is returned itself, while "cmd\0/C dir\0\0" yields "/C dir". Otherwise the byte after the
    // first terminator is read, so it must belong to the block.
    std::size_t lead = first.find_first_not_of(' ');
    bool first_is_args = lead != std::string::npos && first[lead] == '/';
    if (!first_is_args && *second) return std::string(second);
    return first;
}

bool redirection_end(char c) { return c == 0 || std::isspace(static_cast<unsigned char>(c)) || c == '&' || c == '|' || c == ';'; }

// The command processor's "nul" device as a redirection target becomes
// /dev/null.
std::string host_redirections(const std::string& cmd) {
    std::string out;
    for (std::size_t i = 0; i < cmd.size(); ++i) {
        out += cmd[i];
        if (cmd[i] != '>') continue;
        std::size_t j = i + 1;
        if (j < cmd.size() && cmd[j] == '>') out += cmd[j++];
        while (j < cmd.size() && cmd[j] == ' ') out += cmd[j++];
        // The name must end right after its three letters: "dir >nul" becomes "dir >/dev/null",
        // but ">nul.txt" stays as it is.
        if (j + 3 <= cmd.size() && upper_ascii(cmd.substr(j, 3)) == "NUL" &&
            redirection_end(j + 3 < cmd.size() ? cmd[j + 3] : 0)) {
            out += "/dev/null";
            // This is the last letter of "nul"; the loop's own increment then steps past it.
            i = j + 2;
        } else {
            i = j - 1;
        }
    }
    return out;
}

// Only the space separates; runs of spaces give no empty arguments, and quotes and tabs are
// ordinary characters.
std::vector<std::string> split_blanks(const std::string& s) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ') ++i;
        std::size_t j = i;
        while (j < s.size() && s[j] != ' ') ++j;
        if (j > i) out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

}  // namespace

APIRET DosExecPgm(PSZ pObjname, LONG cbObjname, ULONG execFlag, PCSZ pArg, PCSZ pEnv, RESULTCODES* pRes,
                  PCSZ pName) {
    // The failure name is emptied first, so the caller finds text there only after a failed spawn.
    if (pObjname && cbObjname > 0) pObjname[0] = 0;
    if (!pName || !pRes) return ERROR_INVALID_PARAMETER;
    if (execFlag != EXEC_SYNC) return ERROR_INVALID_FUNCTION;
    std::string name(pName);
    std::size_t cut = name.find_last_of("\\/:");
    std::string base = upper_ascii(cut == std::string::npos ? name : name.substr(cut + 1));
    // "C:\OS2\cmd.exe" has become "CMD.EXE" and now ends as "CMD"; the size test keeps a bare
    // ".EXE" from turning into an empty name.
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".EXE") == 0) base.erase(base.size() - 4);
    std::string text = argument_text(pArg);

    std::vector<std::string> args;
    bool shell = base == "CMD";
    if (shell) {
        std::size_t i = text.find_first_not_of(' ');
        std::string cmd = i == std::string::npos ? std::string() : text.substr(i);
        // /C and /K are both dropped and act alike, since the shell ends after the command either
        // way.
        if (cmd.size() >= 2 && cmd[0] == '/' && (cmd[1] == 'C' || cmd[1] == 'c' || cmd[1] == 'K' || cmd[1] == 'k'))
            cmd.erase(0, 2);
        args = {"/bin/sh", "-c", cp437_to_utf8(host_redirections(cmd))};
    } else {
        std::string prog = name;
        // A backslash or colon marks an OS/2 path to be resolved; if that fails, the name is tried
        // unchanged. Other names reach posix_spawnp, which searches PATH when they hold no slash.
        if (name.find_first_of("\\:") != std::string::npos) {
            os2fs::Resolved r;
            if (os2fs::resolve(name.c_str(), &r) == NO_ERROR) prog = os2fs::followed(r);
        } else {
            prog = cp437_to_utf8(name);
        }
        args.push_back(prog);
        for (auto& a : split_blanks(text)) args.push_back(cp437_to_utf8(a));
    }
    std::vector<char*> argv;
    // Pointers are taken only once args is complete, because a growing vector may move its strings
    // and leave earlier pointers dangling.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> env_store;
    std::vector<char*> envp;
    char** env = environ;
    if (pEnv) {
        // The block is a row of terminated strings closed by an empty one.
        for (const char* p = pEnv; *p; p += std::strlen(p) + 1) env_store.push_back(cp437_to_utf8(p));
        for (auto& e : env_store) envp.push_back(e.data());
        envp.push_back(nullptr);
        env = envp.data();
    }

    pid_t pid;
    int rc = shell ? posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), env)
                   : posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), env);
    // posix_spawn returns its error number directly, so errno is not consulted here.
    if (rc != 0) {
        if (pObjname && cbObjname > 0) {
            std::strncpy(pObjname, pName, static_cast<std::size_t>(cbObjname) - 1);
            pObjname[cbObjname - 1] = 0;
        }
        return rc == ENOENT ? ERROR_FILE_NOT_FOUND : os2fs::from_errno(rc);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return os2fs::from_errno(errno);
    }
    if (WIFEXITED(status)) {
        pRes->codeTerminate = TC_EXIT;
        int code = WEXITSTATUS(status);
        // The shell reports a command it can't find as exit code 127; a directly started program's
        // 127 is passed on as its own result.
        pRes->codeResult = shell && code == 127 ? CMD_PROGRAM_NOT_FOUND : static_cast<ULONG>(code);
    } else {
        pRes->codeTerminate = TC_KILLPROCESS;
        pRes->codeResult = WIFSIGNALED(status) ? static_cast<ULONG>(WTERMSIG(status)) : 0;
    }
    return NO_ERROR;
}

APIRET DosError(ULONG) { return NO_ERROR; }
