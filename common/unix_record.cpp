/*
 * Carries a file's Unix kind, mode and ownership as one reserved entry in a list of extended
 * attributes. encode and decode turn the record into the entry's value and back, while find, strip
 * and append work on the list around it. These three share one walk, which stops at the first
 * damaged link, so entries behind it are not seen. append does not look for an earlier reserved
 * entry; a caller that wants just one runs strip first.
 */
#include "common/unix_record.h"

#include <cstring>

#include "os2/byte_fields.h"

namespace unix_record {

namespace {

constexpr std::uint32_t NAME_LENGTH = 8;  // strlen(EA_NAME)

// One FEA2 entry: u32 next, u8 flags, u8 name length, u16 value length,
// name, its zero byte, value; entries begin on 4-byte boundaries.
constexpr std::uint32_t FEA2_HEAD = 8;

// Returns the bytes used, length byte included, so that encode can step past them: "root" takes 5,
// an empty or overlong name 1.
std::uint32_t put_name(std::uint8_t* at, const std::string& name) {
    const std::uint32_t n = name.size() > 255 ? 0 : static_cast<std::uint32_t>(name.size());
    at[0] = static_cast<std::uint8_t>(n);
    if (n) std::memcpy(at + 1, name.data(), n);
    return 1 + n;
}

bool is_reserved(const std::uint8_t* entry) {
    return entry[5] == NAME_LENGTH && std::memcmp(entry + FEA2_HEAD, EA_NAME, NAME_LENGTH) == 0;
}

// Walks the chain of a list: calls visit(offset) for each entry that lies
// wholly inside; stops at a damaged link. visit returns false to stop.
template <typename Visit>
void walk(const std::uint8_t* list, std::uint32_t length, Visit visit) {
    std::uint32_t at = 4;
    while (at + FEA2_HEAD <= length) {
        const std::uint8_t* e = list + at;
        // Head, name with its zero byte, and value: 8 + 8 + 1 + 24 = 41 bytes for the reserved
        // entry when owner and group are both "root".
        const std::uint32_t end = at + FEA2_HEAD + e[5] + 1u + get_u16(e + 6);
        if (end > length) return;
        if (!visit(at)) return;
        const std::uint32_t next = get_u32(e);
        if (next == 0) return;
        // A link must advance by at least one head, so the walk comes to an end, and must not lead
        // past the list; at is below length here, so the subtraction cannot wrap.
        if (next < FEA2_HEAD || next > length - at) return;
        at += next;
    }
}

}  // namespace

std::uint32_t encode(const record& r, std::uint8_t* out) {
    out[0] = VERSION;
    out[1] = static_cast<std::uint8_t>(r.what);
    put_u32(out + 2, r.mode & MODE_BITS);
    put_u32(out + 6, r.uid);
    put_u32(out + 10, r.gid);
    std::uint32_t at = 14;
    at += put_name(out + at, r.owner);
    at += put_name(out + at, r.group);
    return at;
}

bool decode(const std::uint8_t* value, std::uint32_t size, record* out) {
    if (size < FIXED_SIZE || size > MAX_SIZE) return false;
    if (value[0] != VERSION || value[1] > static_cast<std::uint8_t>(kind::link)) return false;
    const std::uint32_t mode = get_u32(value + 2);
    if ((mode & ~MODE_BITS) != 0) return false;
    const std::uint32_t owner_length = value[14];
    // The group's length byte must lie inside the value before it is read.
    if (15 + owner_length >= size) return false;
    const std::uint32_t group_length = value[15 + owner_length];
    if (16 + owner_length + group_length != size) return false;
    // The checks are all done by now, so a refused value leaves *out untouched.
    out->what = static_cast<kind>(value[1]);
    out->mode = mode;
    out->uid = get_u32(value + 6);
    out->gid = get_u32(value + 10);
    out->owner.assign(reinterpret_cast<const char*>(value + 15), owner_length);
    out->group.assign(reinterpret_cast<const char*>(value + 16 + owner_length), group_length);
    return true;
}

found find(const std::uint8_t* list, std::uint32_t length) {
    found f;
    walk(list, length, [&](std::uint32_t at) {
        const std::uint8_t* e = list + at;
        if (!is_reserved(e)) return true;
        f.present = true;
        f.value = e + FEA2_HEAD + NAME_LENGTH + 1;
        f.size = get_u16(e + 6);
        return false;
    });
    return f;
}

std::uint32_t strip(std::uint8_t* list, std::uint32_t length) {
    std::uint32_t previous = 0;  // 0: none
    std::uint32_t reserved = 0;
    walk(list, length, [&](std::uint32_t at) {
        if (is_reserved(list + at)) {
            reserved = at;
            return false;
        }
        previous = at;
        return true;
    });
    // Entries start at offset 4, behind the list's length, so 0 can stand for none.
    if (reserved == 0) return length;
    const std::uint32_t next = get_u32(list + reserved);
    if (next == 0) {
        // The last entry: the list ends where it began.
        if (previous != 0) put_u32(list + previous, 0);
        length = reserved;
    } else {
        // Entries after it move down by its span; their links are relative.
        std::memmove(list + reserved, list + reserved + next, length - reserved - next);
        // The link that led to the removed entry stays as it is: the next entry now stands in that
        // place.
        length -= next;
    }
    put_u32(list, length);
    return length;
}

std::uint32_t append(const std::uint8_t* list, const record& r, std::uint8_t* out) {
    std::uint32_t length = get_u32(list);
    std::memcpy(out, list, length);
    std::uint32_t last = 0;
    walk(out, length, [&](std::uint32_t at) {
        last = at;
        return true;
    });
    // The new entry needs a 4-byte boundary: a list of 45 bytes gets 3 zero bytes and the entry
    // starts at 48.
    const std::uint32_t padded = (length + 3u) & ~3u;
    std::memset(out + length, 0, padded - length);
    length = padded;
    // An empty list has no entry to link from; the new one simply becomes its first.
    if (last != 0) put_u32(out + last, length - last);
    std::uint8_t* e = out + length;
    std::uint8_t value[MAX_SIZE];
    const std::uint32_t value_size = encode(r, value);
    put_u32(e, 0);
    e[4] = 0;
    e[5] = static_cast<std::uint8_t>(NAME_LENGTH);
    put_u16(e + 6, static_cast<std::uint16_t>(value_size));
    std::memcpy(e + FEA2_HEAD, EA_NAME, NAME_LENGTH + 1);
    std::memcpy(e + FEA2_HEAD + NAME_LENGTH + 1, value, value_size);
    std::uint32_t end = length + FEA2_HEAD + NAME_LENGTH + 1 + value_size;
    const std::uint32_t aligned = (end + 3u) & ~3u;
    std::memset(out + end, 0, aligned - end);
    put_u32(out, aligned);
    return aligned;
}

}  // namespace unix_record
