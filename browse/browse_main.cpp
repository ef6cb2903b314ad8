// zarnview's run: load the catalog, show it, end on Escape.
#include <cstring>

#include "browse/browse.h"
#include "browse/catalog_item.h"
#include "browse/catalog_text.h"
#include "browse/scroll.h"
#include "os2/kbd.h"
#include "os2/os2.h"

namespace browse {

namespace {
// The browser ends with 0 whichever way it ends, also when its keys come
// from a pipe that runs dry: the message line tells why, as usual.
[[noreturn]] void end_of_keys() {
    const BYTE fill[2] = {' ', 0x07};
    VioScrollUp(0, 0, SCREEN_ROWS - 1, SCREEN_COLUMNS - 1, 1, fill, 0);
    VioWrtCharStr(KBD_END_OF_INPUT_TEXT, static_cast<USHORT>(std::strlen(KBD_END_OF_INPUT_TEXT)),
                  KEY_LINE_ROW, 0, 0);
    DosExit(EXIT_PROCESS, 0);
}

// The catalog file as the loader's byte source.
class catalog_file final : public catalog_source {
public:
    explicit catalog_file(HFILE file) : file_(file) {}
    APIRET read(char* buffer, ULONG length, ULONG* actual) override {
        return DosRead(file_, buffer, length, actual);
    }
    APIRET move_back(ULONG count) override {
        ULONG position = 0;
        return DosSetFilePtr(file_, -static_cast<LONG>(count), FILE_CURRENT, &position);
    }

private:
    HFILE file_;
};

void draw_record(const browser& state, int index, int column, int row) {
    if (index < 0 || index >= static_cast<int>(state.catalog.records.size())) return;
    const std::string text = item_text(state.catalog.records[static_cast<size_t>(index)]);
    VioWrtCharStr(text.data(), static_cast<USHORT>(text.size()), static_cast<USHORT>(row),
                  static_cast<USHORT>(column), 0);
}
}  // namespace

int browse_main(int argc, char** argv) {
    if (wants_catalog_text(argc, argv)) return print_catalog_text(argc, argv, 2);
    kbd_set_end_of_input_handler(end_of_keys);
    browser state;
    HFILE file = 0;
    ULONG action = 0;
    const APIRET open_error =
        DosOpen(CATALOG_NAME, &file, &action, 0, FILE_NORMAL,
                OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, nullptr);
    if (open_error != NO_ERROR) {
        alert("Error %d opening %s", static_cast<int>(open_error), CATALOG_NAME);
        return 0;
    }
    catalog_file source(file);
    const load_result loaded = load_catalog(source, state.catalog);
    if (loaded.outcome == load_outcome::read_error || loaded.outcome == load_outcome::seek_error) {
        if (loaded.outcome == load_outcome::read_error)
            alert("Read error %d", static_cast<int>(loaded.error));
        else
            alert("Seek error %d", static_cast<int>(loaded.error));
        DosClose(file);
        return 0;
    }
    DosClose(file);
    // Lines left out are said once, before the list shows the rest.
    if (loaded.damaged > 0) alert("Damaged lines of %s not shown: %d", CATALOG_NAME, loaded.damaged);
    // Nothing to list: the file is empty, or holds only a fragment of a line.
    if (state.catalog.records.empty()) {
        alert("File %s empty", CATALOG_NAME);
        return 0;
    }
    int count = static_cast<int>(state.catalog.records.size());
    run_list(
        PLACE_TOP_LEFT, ITEM_WIDTH, LIST_COLOUR, count,
        [&state](int index, int column, int row, int) { draw_record(state, index, column, row); },
        [&state](int key, int current) { return browse_key(state, key, current); }, LIST_TITLE,
        KEY_LABELS);
    return 0;
}

}  // namespace browse
