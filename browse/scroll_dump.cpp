// Screen dumps: a text image of the whole screen appended to a file.
#include <string>

#include "browse/scroll.h"
#include "os2/os2.h"

namespace browse {

namespace {
constexpr int DUMP_NAME_LENGTH = 64;

// The last name given, offered again at the next dump.
std::string dump_file_name;

// The file named by the user, opened and positioned at its end, or 0 when
// the user gave up.
HFILE ask_for_dump_file() {
    APIRET open_error = NO_ERROR;
    APIRET seek_error = NO_ERROR;
    for (;;) {
        int length;
        if (open_error != NO_ERROR)
            length = input_line(dump_file_name, DUMP_NAME_LENGTH, nullptr, "", "Open error %d:File",
                                static_cast<int>(open_error));
        else if (seek_error != NO_ERROR)
            length = input_line(dump_file_name, DUMP_NAME_LENGTH, nullptr, "", "Seek error %d:File",
                                static_cast<int>(seek_error));
        else
            length = input_line(dump_file_name, DUMP_NAME_LENGTH, nullptr, "", "File for dump");
        if (length <= 0) return 0;

        HFILE file = 0;
        ULONG action = 0;
        open_error = DosOpen(dump_file_name.c_str(), &file, &action, 0, FILE_NORMAL,
                             OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                             OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE, nullptr);
        seek_error = NO_ERROR;
        if (open_error != NO_ERROR) continue;
        ULONG position = 0;
        seek_error = DosSetFilePtr(file, 0, FILE_END, &position);
        if (seek_error == NO_ERROR) return file;
        DosClose(file);
    }
}
}  // namespace

void dump_screen() {
    const HFILE file = ask_for_dump_file();
    if (file == 0) return;
    // Copy the screen first so that nothing drawn meanwhile gets in.
    std::string screen(SCREEN_ROWS * SCREEN_COLUMNS * 2, ' ');
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        USHORT length = SCREEN_COLUMNS * 2;
        VioReadCellStr(&screen[static_cast<size_t>(row) * SCREEN_COLUMNS * 2], &length,
                       static_cast<USHORT>(row), 0, 0);
    }
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        std::string line;
        for (int column = 0; column < SCREEN_COLUMNS; ++column)
            line.push_back(screen[(static_cast<size_t>(row) * SCREEN_COLUMNS + column) * 2]);
        // Trailing blanks go, but a row keeps at least its first character.
        const size_t last = line.find_last_not_of(' ');
        line.resize(last == std::string::npos ? 1 : last + 1);
        line.push_back('\n');
        ULONG written = 0;
        DosWrite(file, line.data(), static_cast<ULONG>(line.size()), &written);
    }
    DosClose(file);
}

}  // namespace browse
