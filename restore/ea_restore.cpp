// The EA part of an entry: collected from the stream across records, blocks
// and disks, then given to the restored file or directory, or compared byte
// for byte with the attributes of the existing one in verify mode.
#include <cstring>

#include "common/unix_record.h"
#include "os2/byte_fields.h"
#include "restore/file_restore.h"

namespace restore {

namespace {

constexpr std::uint32_t EMPTY_EA_LENGTH = 4;

// Replaces a grow-only buffer by one of at least need bytes; false when no
// memory could be had (the fatal error is recorded).
bool grow_buffer(file_restore& restore, std::uint8_t*& buffer, std::uint32_t& capacity,
                 std::uint32_t need, const char* failure_text) {
    if (need <= capacity) return true;
    if (buffer != nullptr) DosFreeMem(buffer);
    buffer = nullptr;
    capacity = 0;
    PVOID memory = nullptr;
    const APIRET rc = DosAllocMem(&memory, need, PAG_COMMIT | PAG_READ | PAG_WRITE);
    if (rc != NO_ERROR) {
        restore.results->fatal_text = failure_text;
        restore.results->fatal_code = rc;
        return false;
    }
    buffer = static_cast<std::uint8_t*>(memory);
    capacity = need;
    return true;
}

void count_verify_error(file_restore& restore) {
    ++restore.results->verify_errors;
    restore.ui->show_verify_errors(restore.results->verify_errors);
    note_ea_error(*restore.results);
}

APIRET query_info(const file_restore& restore, ULONG level, void* info, ULONG size) {
    if (restore.target == target_kind::directory)
        return DosQueryPathInfo(restore.target_name, level, info, size);
    return DosQueryFileInfo(restore.handle, level, info, size);
}

// The existing object's attributes as an FEA2LIST in value_list, or null
// when it has none or they cannot be read (no message: the comparison then
// reports the difference).
const std::uint8_t* read_existing_eas(file_restore& restore, std::uint32_t size) {
    ea_buffers& eas = restore.eas;
    const std::uint32_t need = 2 * size + 128;
    if (!grow_buffer(restore, eas.name_list, eas.name_list_size, need + 10,
                     "Error allocating Extended Attribute buffer"))
        return nullptr;

    // Names and sizes of all attributes (DENA2 entries) after the first u32.
    put_u32(eas.name_list, eas.name_list_size);
    ULONG count = 0xFFFFFFFFu;
    const bool by_path = restore.target == target_kind::directory;
    const void* reference = by_path ? static_cast<const void*>(restore.target_name)
                                    : static_cast<const void*>(&restore.handle);
    APIRET rc = DosEnumAttribute(by_path ? ENUMEA_REFTYPE_PATH : ENUMEA_REFTYPE_FHANDLE, reference, 1,
                                 eas.name_list + 4, need, &count, ENUMEA_LEVEL_NO_VALUE);
    if (rc != NO_ERROR || count == 0) return nullptr;

    // Turn the DENA2 entries into GEA2 entries in place, adding up the room
    // the values will need.
    std::uint32_t value_room = 128;
    std::uint32_t offset = 4;
    std::uint32_t last = 4;
    for (ULONG i = 0; i < count; ++i) {
        if (offset + 8 > need + 4) return nullptr;
        std::uint8_t* entry = eas.name_list + offset;
        const std::uint32_t next = get_u32(entry);
        const std::uint8_t name_length = entry[5];
        const std::uint16_t value_length = get_u16(entry + 6);
        if (offset + 8 + name_length + 1 > need + 4) return nullptr;
        entry[4] = name_length;
        std::memmove(entry + 5, entry + 8, name_length + 1u);
        value_room += (9u + name_length + value_length + 3u) & ~3u;
        last = offset;
        if (next == 0) break;
        offset += next;
    }
    put_u32(eas.name_list + last, 0);
    put_u32(eas.name_list, last + 6u + eas.name_list[last + 4]);  // GEA2LIST length

    if (!grow_buffer(restore, eas.value_list, eas.value_list_size, value_room + 10,
                     "Error allocating second Extended Attribute buffer"))
        return nullptr;
    std::memset(eas.value_list, 0, eas.value_list_size);
    put_u32(eas.value_list, eas.value_list_size);
    EAOP2 request{eas.name_list, eas.value_list, 0};
    rc = query_info(restore, FIL_QUERYEASFROMLIST, &request, sizeof request);
    if (rc != NO_ERROR) return nullptr;
    return eas.value_list;
}

void verify_eas(file_restore& restore) {
    ea_buffers& eas = restore.eas;
    FILESTATUS4 info{};
    const APIRET rc = query_info(restore, FIL_QUERYEASIZE, &info, sizeof info);
    if (rc != NO_ERROR) {
        report_file_result(restore, "EA verify err", rc);
        count_verify_error(restore);
        return;
    }
    const std::uint8_t* existing = read_existing_eas(restore, info.cbList);
    if (run_stopped(*restore.results)) return;
    const bool equal = existing != nullptr && get_u32(existing) == eas.ea_length &&
                       std::memcmp(existing, eas.ea_buffer, eas.ea_length) == 0;
    if (!equal) {
        report_file_result(restore, "EA verify err", 0);
        count_verify_error(restore);
    }
}

void set_eas(file_restore& restore) {
    EAOP2 request{nullptr, restore.eas.ea_buffer, 0};
    const APIRET rc = restore.target == target_kind::directory
                          ? DosSetPathInfo(restore.target_name, FIL_QUERYEASIZE, &request, sizeof request, 0)
                          : DosSetFileInfo(restore.handle, FIL_QUERYEASIZE, &request, sizeof request);
    if (rc != NO_ERROR) {
        report_file_result(restore, "EA write error", rc);
        note_ea_error(*restore.results);
    }
}

}  // namespace

void prepare_ea_buffer(file_restore& restore, std::uint32_t length) {
    ea_buffers& eas = restore.eas;
    if (!grow_buffer(restore, eas.ea_buffer, eas.ea_capacity, length,
                     "Error allocating Extended Attribute buffer"))
        return;
    eas.ea_fill = 0;
    eas.ea_length = length;
}

int take_ea_bytes(file_restore& restore, const std::uint8_t* bytes, std::uint32_t count,
                  std::uint32_t& ea_remaining) {
    ea_buffers& eas = restore.eas;
    const std::uint32_t take = ea_remaining < count ? ea_remaining : count;
    std::memcpy(eas.ea_buffer + eas.ea_fill, bytes, take);
    eas.ea_fill += take;
    if (ea_remaining > count) {
        ea_remaining -= count;
        return 0;
    }
    ea_remaining = 0;

    if (restore.target == target_kind::none) return 1;
    // The Linux record is no user attribute: it is neither set nor
    // compared as one (unix_restore.cpp gives it).
    const std::uint32_t part_length = eas.ea_length;
    const std::uint32_t user_length = unix_record::strip(eas.ea_buffer, eas.ea_length);
    if (restore.options->use_eas && user_length != EMPTY_EA_LENGTH && restore.target != target_kind::link) {
        eas.ea_length = user_length;
        if (restore.file_verify_only)
            verify_eas(restore);
        else
            set_eas(restore);
        eas.ea_length = part_length;
        if (run_stopped(*restore.results)) return 1;
    }
    restore.bytes_restored += part_length;
    restore.ui->show_bytes_out(restore.bytes_restored);
    if (count > take) return write_file_data(restore, bytes + take, count - take);
    return 0;
}

void finish_file_restore(file_restore& restore) {
    ea_buffers& eas = restore.eas;
    if (eas.ea_buffer != nullptr) DosFreeMem(eas.ea_buffer);
    if (eas.name_list != nullptr) DosFreeMem(eas.name_list);
    if (eas.value_list != nullptr) DosFreeMem(eas.value_list);
    eas = ea_buffers{};
}

}  // namespace restore
