// Row templates, painting the whole screen, monochrome colours, clearing rows.
#include <cstring>

#include "os2/codepage.h"
#include "os2/os2.h"
#include "screen/screen_state.h"

namespace {

// Templates as they look on the screen; converted to code page 437 bytes.
constexpr const char* TOP_BORDER =
    "╔══════════════════════════════════════════════════════════════════════════════╗";
constexpr const char* BOTTOM_BORDER =
    "╚══════════════════════════════════════════════════════════════════════════════╝";
constexpr const char* EMPTY_ROW =
    "║                                                                              ║";

constexpr const char* BACKUP_HEADINGS =
    "╠═Files═╦═Bytes in══╦═Bytes out═╦══Time═══╦User time╦═Input══╦══Comp══╦═Output═╣";
// The colons and percent signs here are never written again by the counters, and the number
// columns in the put_number calls must match the gaps. Moving a separator means changing those
// columns and the headings row too, since print_counter_line pairs both rows by column.
constexpr const char* BACKUP_COUNTERS =
    "║     0 ║         0 ║         0 ║    0:00 ║    0:00 ║    0%  ║    0%  ║    0%  ║";
constexpr const char* BACKUP_WRITE_TITLE =
    "╠═══════╩═══════════╩════════Writing to output══════╩════════╩════════╩════════╣";
constexpr const char* BACKUP_COMPRESS_TITLE =
    "╠═══════════════════════════════Compressing════════════════════════════════════╣";
constexpr const char* BACKUP_READ_TITLE =
    "╠════════════════════════════Reading from input════════════════════════════════╣";

constexpr const char* RESTORE_HEADINGS =
    "╠═Disks══╦══Files══╦═Bytes in══╦═Bytes out═╦═══Block═══╦════CRC════╦══Verify═══╣";
constexpr const char* RESTORE_COUNTERS =
    "║      0 ║       0 ║         0 ║         0 ║         0 ║         0 ║         0 ║";
constexpr const char* RESTORE_NAME_TITLE =
    "╠════════╩═════════╩═══════════╩═File names╩═══════════╩═══════════╩═══════════╣";

// The frame rows are the same for both programs, so they are settled first. Rows without a
// template of their own get the empty row with its side borders.
const char* template_text(int row) {
    if (row == 0) return TOP_BORDER;
    if (row == SCREEN_ROWS - 1) return BOTTOM_BORDER;
    if (is_backup()) {
        switch (row) {
            case 4: return BACKUP_HEADINGS;
            case 5: return BACKUP_COUNTERS;
            case 6: return BACKUP_WRITE_TITLE;
            case 12: return BACKUP_COMPRESS_TITLE;
            case 18: return BACKUP_READ_TITLE;
            default: return EMPTY_ROW;
        }
    }
    switch (row) {
        case 4: return RESTORE_HEADINGS;
        case 5: return RESTORE_COUNTERS;
        case 6: return RESTORE_NAME_TITLE;
        default: return EMPTY_ROW;
    }
}

}  // namespace

std::string row_template(int row) { return utf8_to_cp437(template_text(row)); }

void paint_screen(const char* banner) {
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        // Border characters take several bytes in UTF-8, so a column can index the text only after
        // conversion to one byte per character. Each template must then be 80 long.
        const std::string chars = row_template(row);
        char cells[2 * SCREEN_COLUMNS];
        for (int column = 0; column < SCREEN_COLUMNS; ++column) {
            const auto c = static_cast<unsigned char>(chars[column]);
            cells[2 * column] = static_cast<char>(c);
            // Each cell is a character followed by its attribute; frame and text are coloured
            // separately.
            cells[2 * column + 1] =
                static_cast<char>(is_box_char(c) ? frame_attr[row] : text_attr[row]);
        }
        VioWrtCellStr(cells, sizeof cells, static_cast<USHORT>(row), 0, 0);
    }
    // Goes after the rows, which would otherwise overwrite it.
    if (banner) put_text(1, 1, banner);
    VioSetCurPos(SCREEN_ROWS - 1, SCREEN_COLUMNS - 1, 0);
}

// Works on the attributes set by screen_select and changes nothing already on the screen, so it
// belongs between that call and paint_screen.
void set_monochrome() {
    // Copied before the loops, because they recolour this very entry. With the attributes from
    // screen_select it is 0x17, so rows 7 to 24 become 0x07, while rows 0 to 6 and the prompt
    // colour become 0x70.
    const std::uint8_t reference = text_attr[is_backup() ? 11 : 23];
    auto recolour = [reference](std::uint8_t& attr) {
        attr = attr == reference ? 0x07 : 0x70;
    };
    for (auto& attr : text_attr) recolour(attr);
    for (auto& attr : frame_attr) recolour(attr);
}

void clear_row(int row) {
    if (row < 0 || row >= SCREEN_ROWS) return;
    // Restores the row's own colour, which prompt_choice replaces on the prompt row. Starting at
    // column 1 leaves the side borders alone.
    VioWrtNAttr(&text_attr[row], LAST_TEXT_COLUMN, static_cast<USHORT>(row), 1, 0);
    char blanks[LAST_TEXT_COLUMN + 1];
    std::memset(blanks, ' ', LAST_TEXT_COLUMN);
    blanks[LAST_TEXT_COLUMN] = '\0';
    put_text(1, row, blanks);
}

void clear_prompt_row() { clear_row(PROMPT_ROW); }
void clear_disk_row() {
    clear_row(DISK_ROW);
    if (plain_output()) plain_clear_disk_row();
}
