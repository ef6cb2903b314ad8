#include <cstring>

#include "backup/options.h"
#include "backup/run_results.h"
#include "backup/walk_side.h"
#include "common/crc.h"
#include "common/format.h"
#include "common/unix_record.h"
#include "os2/byte_fields.h"
#include "screen/screen.h"

namespace backup {

namespace {

// An FEA2LIST with no entries: just its own length.
constexpr std::uint8_t EMPTY_EA_PART[4] = {4, 0, 0, 0};

// DENA2 entry: u32 next, u8 flags, u8 name length, u16 value length, name.
constexpr int DENA2_NAME_LENGTH = 5;
constexpr int DENA2_VALUE_LENGTH = 6;
constexpr int DENA2_NAME = 8;
// GEA2 entry: u32 next, u8 name length, name.
constexpr int GEA2_NAME_LENGTH = 4;
constexpr int GEA2_NAME = 5;
// Room of one FEA2 entry before alignment: next, flags, name length, value
// length, name, its zero byte.
constexpr std::uint32_t FEA2_FIXED = 9;
constexpr std::uint32_t LIST_SLACK = 128;

std::uint32_t round_up_4(std::uint32_t n) { return (n + 3u) & ~3u; }

// Makes sure the buffer's recorded size is at least need.
bool grow(ea_buffer& buffer, std::uint32_t need) {
    if (need <= buffer.size) return true;
    std::vector<std::uint8_t> bigger;
    try {
        bigger.assign(static_cast<std::size_t>(need) + 10, 0);
    } catch (...) {
        return false;
    }
    buffer.bytes.swap(bigger);
    buffer.size = need;
    return true;
}

const std::uint8_t* ea_failure(walk_state& walk, const char* path) {
    if (walk.open_file != 0) {
        if (walk.results->exit_code == 0) raise_exit_code(*walk.results, 1);
        report_file_error(walk, path, "Cannot read EAs", false);
    }
    return EMPTY_EA_PART;
}

// Turns the enumeration (DENA2 entries) at list into GEA2 entries in place
// and returns the room the values will take, or 0 when the list is damaged.
// *used receives the GEA2LIST's length.
std::uint32_t names_from_enumeration(std::uint8_t* list, std::uint32_t room, ULONG count,
                                     std::uint32_t* used) {
    std::uint32_t value_room = LIST_SLACK;
    std::uint32_t at = 4;
    for (ULONG i = 0; i < count; ++i) {
        if (at + DENA2_NAME > room) return 0;
        std::uint8_t* e = list + at;
        const std::uint32_t next = get_u32(e);
        const std::uint8_t name_length = e[DENA2_NAME_LENGTH];
        const std::uint16_t value_length = get_u16(e + DENA2_VALUE_LENGTH);
        if (at + DENA2_NAME + name_length + 1u > room) return 0;
        e[GEA2_NAME_LENGTH] = name_length;
        std::memmove(e + GEA2_NAME, e + DENA2_NAME, name_length + 1u);
        value_room += round_up_4(FEA2_FIXED + name_length + value_length);
        *used = at + GEA2_NAME + name_length + 1u;
        if (next == 0) break;
        // The last GEA2 entry must say it is the last.
        if (i + 1 == count) put_u32(e, 0);
        at += next;
    }
    return value_room;
}

}  // namespace

const std::uint8_t* read_ea_part(walk_state& walk, const char* path, std::uint32_t ea_size) {
    if ((walk.path_flags & PATH_EAS) == 0) return EMPTY_EA_PART;
    // An EA size of an empty list: nothing to enumerate (most files).
    if (ea_size <= sizeof EMPTY_EA_PART) return EMPTY_EA_PART;

    const std::uint32_t need = 2 * ea_size + LIST_SLACK;
    if (!grow(walk.ea_name_list, need))
        fatal_error(ERROR_NOT_ENOUGH_MEMORY, "Error allocating Extended Attribute buffer");
    std::uint8_t* names = walk.ea_name_list.bytes.data();
    put_u32(names, walk.ea_name_list.size);

    ULONG count = 0xFFFFFFFFu;  // as many as exist
    const void* reference = path;
    ULONG reference_type = ENUMEA_REFTYPE_PATH;
    if (walk.open_file != 0) {
        reference = &walk.open_file;
        reference_type = ENUMEA_REFTYPE_FHANDLE;
    }
    walk.last_rc = DosEnumAttribute(reference_type, reference, 1, names + 4, need, &count,
                                      ENUMEA_LEVEL_NO_VALUE);
    if (walk.last_rc != NO_ERROR) return ea_failure(walk, path);
    if (count == 0) return EMPTY_EA_PART;

    std::uint32_t names_used = 0;
    const std::uint32_t value_room = names_from_enumeration(names, need + 4, count, &names_used);
    if (value_room == 0) {
        walk.last_rc = ERROR_EA_LIST_INCONSISTENT;
        return ea_failure(walk, path);
    }
    put_u32(names, names_used);

    if (!grow(walk.ea_value_list, value_room))
        fatal_error(ERROR_NOT_ENOUGH_MEMORY, "Error allocating second Extended Attribute buffer");
    std::uint8_t* values = walk.ea_value_list.bytes.data();
    std::memset(values, 0, walk.ea_value_list.size);
    put_u32(values, walk.ea_value_list.size);

    EAOP2 request{names, values, 0};
    if (walk.open_file != 0)
        walk.last_rc = DosQueryFileInfo(walk.open_file, FIL_QUERYEASFROMLIST, &request, sizeof request);
    else
        walk.last_rc = DosQueryPathInfo(path, FIL_QUERYEASFROMLIST, &request, sizeof request);
    if (walk.last_rc != NO_ERROR) return ea_failure(walk, path);
    if (get_u32(values) > walk.ea_value_list.size) {
        walk.last_rc = ERROR_EA_LIST_INCONSISTENT;
        return ea_failure(walk, path);
    }
    return values;
}

namespace {

// The part with the Linux record appended, in the walk's third buffer.
const std::uint8_t* with_record(walk_state& walk, const std::uint8_t* part, const UNIXINFO& data) {
    unix_record::record r;
    r.what = data.type == UNIX_LINK        ? unix_record::kind::link
             : data.type == UNIX_DIRECTORY ? unix_record::kind::directory
                                           : unix_record::kind::file;
    r.mode = data.mode;
    r.uid = data.uid;
    r.gid = data.gid;
    r.owner = UnixOwnerName(data.uid);
    r.group = UnixGroupName(data.gid);
    if (!grow(walk.ea_with_record, get_u32(part) + unix_record::appended_room()))
        fatal_error(ERROR_NOT_ENOUGH_MEMORY, "Error allocating Extended Attribute buffer");
    unix_record::append(part, r, walk.ea_with_record.bytes.data());
    return walk.ea_with_record.bytes.data();
}

}  // namespace

void append_ea_part(walk_state& walk, const char* path, std::uint32_t ea_size, const UNIXINFO* data) {
    const std::uint8_t* part = read_ea_part(walk, path, ea_size);
    if (data != nullptr) part = with_record(walk, part, *data);
    std::uint32_t left = get_u32(part);
    while (left > 0) {
        const int used = record::payload_length(walk.current_element);
        const std::uint32_t room = static_cast<std::uint32_t>(MAX_PAYLOAD - used);
        const std::uint32_t piece = left < room ? left : room;
        std::memcpy(record::payload(walk.current_element) + used, part, piece);
        walk.ea_crc = crc_add(walk.ea_crc, part, static_cast<std::int32_t>(piece));
        part += piece;
        left -= piece;
        advance_element(walk, static_cast<int>(piece));
    }
}

}  // namespace backup
