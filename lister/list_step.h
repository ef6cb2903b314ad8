// One block's worth of listing: takes a data block from the disk reader,
// joins its bytes into stream records (across blocks and disks), checks each
// record and reports every entry it finds.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/format.h"

enum class fetch_kind {
    ready,       // a tested (or accepted) block is in fetched_block::block
    dropped,     // the user skipped the block or the disk: resynchronise
    end_of_set,  // the last disk is used up and its last block had LAST_BLOCK
    aborted,     // a fatal message has been printed
};

struct fetched_block {
    fetch_kind kind = fetch_kind::end_of_set;
    bool restarted = false;  // a disk out of order was accepted: resynchronise
    const std::uint8_t* block = nullptr;  // block header and data
};

// What one header record tells the catalog.
struct found_entry {
    std::string_view name;  // without its terminating zero
    std::uint32_t size = 0;
    std::uint16_t date = 0;
    std::uint16_t time = 0;
    std::uint8_t type = 0;
};

// Where list_step takes its blocks from and where its findings go. The
// program wires these to the disks, the console and the catalog; tests feed
// synthetic blocks.
struct list_io {
    void* context = nullptr;
    fetched_block (*fetch_block)(void* context, int* block_errors) = nullptr;
    // "Next floppy": the rest of the current disk is not read.
    void (*drop_rest_of_disk)(void* context) = nullptr;
    char (*ask)(void* context, std::string_view prompt, std::string_view keys) = nullptr;
    void (*print_line)(void* context, std::string_view line) = nullptr;
    void (*entry)(void* context, const found_entry& entry) = nullptr;
};

struct list_state {
    // Set after a skip, a dropped disk or a restart: the partly joined record
    // is dropped and the next block that has a record start is entered there.
    bool resync = false;
    std::uint8_t record[RECORD_BUFFER_SIZE] = {};
    int record_fill = 0;     // bytes of the current record in the buffer
    int record_missing = 0;  // bytes still to come; 0: the next byte starts a record
    bool header_split = false;
    int block_errors = 0;
};

enum class step_result { more, finished, aborted };

step_result list_step(list_state& state, const list_io& io);

// The entry a header record describes; false when the payload is too short
// to hold an entry header. The name stops at its zero byte and never runs
// past the payload.
bool read_found_entry(const std::uint8_t* record, found_entry& entry);
