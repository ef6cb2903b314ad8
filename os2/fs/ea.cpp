// Extended attributes: OS/2 EA NAME is the xattr user.NAME; a non-zero flags
// byte is kept in user.os2.eaflags.NAME. Names under user.os2. are the
// layer's own and never show. Lists come in name order.
#include "os2/codepage.h"
#include "os2/fat/fat.h"
#include "os2/fs/fs_internal.h"
#include "os2/byte_fields.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace os2fs {

namespace {

// Translates between packed OS/2 EA lists and host xattrs. ea_set_list walks a caller's list and
// sets or removes one xattr per entry, with a second one for the flags. The reading side starts
// from collect_listed, which turns the xattr names into sorted entries for the size, query and
// enumeration calls. Nothing is cached: each call looks at the file again, so an entry's position
// in an enumeration is only as stable as the file's set of EAs.
constexpr std::string_view USER = "user.";
constexpr std::string_view LAYER = "user.os2.";
constexpr std::string_view FLAGS = "user.os2.eaflags.";

// Holds no value, only its length when the entry was collected. xname is kept so the value can be
// fetched without converting the name back.
struct EaEntry {
    std::string name;   // code page 437
    std::string xname;  // host xattr name
    BYTE flags = 0;
    ULONG size = 0;     // value length
};

ULONG align4(ULONG n) { return (n + 3u) & ~3u; }
// Eight bytes of header, the name, its terminator and the value, rounded up to four: a name of 3
// and a value of 5 make 17, so 20.
ULONG fea2_size(std::size_t name_len, std::size_t value_len) {
    return align4(static_cast<ULONG>(8 + name_len + 1 + value_len));
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(cp437_upper(static_cast<unsigned char>(c)));
    return out;
}

// Every EA of the object (names: its xattr names), sorted by name, with
// value sizes and flags.
std::vector<EaEntry> collect_listed(const std::string& host, int fd, const std::vector<std::string>& names) {
    std::vector<EaEntry> out;
    std::map<std::string, BYTE> flags;
    // The flags are gathered in a pass of their own, since the host may list a flags xattr after
    // the EA it belongs to.
    for (const auto& n : names) {
        if (n.compare(0, FLAGS.size(), FLAGS) == 0) {
            BYTE f = 0;
            if (x_get(host, fd, n.c_str(), &f, 1) == 1) flags[n.substr(FLAGS.size())] = f;
        }
    }
    for (const auto& n : names) {
        if (n.compare(0, USER.size(), USER) != 0) continue;
        if (is_layer_xattr(n)) continue;
        std::string rest = n.substr(USER.size());
        bool lossless;
        std::string name = utf8_to_cp437(rest, &lossless);
        // Leaves out names that code page 437 cannot express or whose length does not fit the
        // one-byte field.
        if (!lossless || name.empty() || name.size() > 255) continue;
        long size = x_get(host, fd, n.c_str(), nullptr, 0);
        // The value length has 16 bits in the list. An EA that vanished since the names were read
        // is skipped here too.
        if (size < 0 || size > 65535) continue;
        EaEntry e;
        e.name = name;
        e.xname = n;
        e.size = static_cast<ULONG>(size);
        auto it = flags.find(rest);
        if (it != flags.end()) e.flags = it->second;
        out.push_back(std::move(e));
    }
    // Sorts by the bytes of the name, so upper case comes before lower case.
    std::sort(out.begin(), out.end(), [](const EaEntry& a, const EaEntry& b) { return a.name < b.name; });
    return out;
}

std::vector<EaEntry> collect(const std::string& host, int fd) { return collect_listed(host, fd, x_names(host, fd)); }

APIRET check_ea_name(std::string_view name) {
    if (name.empty()) return ERROR_INVALID_EA_NAME;
    for (char ch : name) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == '*' || c == '?' || c == '\\' || c == '/' || c == ':') return ERROR_INVALID_EA_NAME;
    }
    // Tested in the host's form, because an EA called os2.x would land among the layer's own names
    // as user.os2.x.
    std::string x = std::string(USER) + cp437_to_utf8(name);
    if (is_layer_xattr(x)) return ERROR_INVALID_EA_NAME;
    return NO_ERROR;
}

}  // namespace

bool is_layer_xattr(std::string_view n) { return n.compare(0, LAYER.size(), LAYER) == 0; }

ULONG ea_list_size_listed(const std::string& host, int fd, const std::vector<std::string>& xattr_names) {
    // The list begins with its own four-byte length, so a file without EAs still gives 4.
    ULONG total = 4;
    for (const auto& e : collect_listed(host, fd, xattr_names)) total += fea2_size(e.name.size(), e.size);
    return total;
}

ULONG ea_list_size(const std::string& host, int fd) { return ea_list_size_listed(host, fd, x_names(host, fd)); }

// Entries take effect one at a time, in list order. An error stops the walk, leaves the earlier
// entries applied and, for a bad or refused entry, reports its offset in oError.
APIRET ea_set_list(const std::string& host, int fd, const BYTE* list, ULONG* oError) {
    if (oError) *oError = 0;
    if (!list) return NO_ERROR;
    ULONG cb = get_u32(list);
    if (cb < 4) return ERROR_EA_LIST_INCONSISTENT;
    ULONG pos = 4;
    while (pos + 8 <= cb) {
        const BYTE* e = list + pos;
        ULONG next = get_u32(e);
        BYTE fea = e[4];
        BYTE cbName = e[5];
        USHORT cbValue = get_u16(e + 6);
        // Name, terminator and value must all end inside the list before any of them is read.
        if (pos + 8 + cbName + 1u + cbValue > cb) {
            if (oError) *oError = pos;
            return ERROR_EA_LIST_INCONSISTENT;
        }
        std::string_view name(reinterpret_cast<const char*>(e + 8), cbName);
        if (APIRET rc = check_ea_name(name)) {
            if (oError) *oError = pos;
            return rc;
        }
        std::string uname = cp437_to_utf8(name);
        std::string xname = std::string(USER) + uname;
        std::string fname = std::string(FLAGS) + uname;
        // An empty value deletes the EA, and deleting one that does not exist succeeds.
        if (cbValue == 0) {
            if (x_remove(host, fd, xname.c_str()) != 0 && errno != ENODATA) {
                if (oError) *oError = pos;
                return from_errno(errno, ErrCtx::Ea);
            }
            x_remove(host, fd, fname.c_str());
        } else {
            if (x_set(host, fd, xname.c_str(), e + 8 + cbName + 1, cbValue) != 0) {
                if (oError) *oError = pos;
                return from_errno(errno, ErrCtx::Ea);
            }
            if (fea) {
                if (x_set(host, fd, fname.c_str(), &fea, 1) != 0) {
                    if (oError) *oError = pos;
                    return from_errno(errno, ErrCtx::Ea);
                }
            } else {
                // Removes flags left from an earlier value, which would otherwise attach to the
                // new one. Usually there are none, so the result is not looked at.
                x_remove(host, fd, fname.c_str());
            }
        }
        if (next == 0) break;
        // A smaller step would land inside the header just read.
        if (next < 8) return ERROR_EA_LIST_INCONSISTENT;
        pos += next;
    }
    return NO_ERROR;
}

// The first four bytes of fea give the room on entry and the length used on success. Without gea
// no name is asked for, and the result is an empty list of 4 bytes.
APIRET ea_query_list(const std::string& host, int fd, const BYTE* gea, BYTE* fea, ULONG* oError) {
    if (oError) *oError = 0;
    if (!fea) return ERROR_INVALID_PARAMETER;
    ULONG room = get_u32(fea);
    if (room < 4) return ERROR_BUFFER_OVERFLOW;
    // The names asked for, in their order.
    std::vector<std::string> wanted;
    if (gea) {
        ULONG cb = get_u32(gea);
        ULONG pos = 4;
        while (pos + 5 <= cb) {
            const BYTE* e = gea + pos;
            ULONG next = get_u32(e);
            BYTE cbName = e[4];
            if (pos + 5 + cbName > cb) {
                if (oError) *oError = pos;
                return ERROR_EA_LIST_INCONSISTENT;
            }
            wanted.emplace_back(reinterpret_cast<const char*>(e + 5), cbName);
            if (next == 0) break;
            pos += next;
        }
    }
    auto all = collect(host, fd);
    std::map<std::string, const EaEntry*> by_upper;
    // emplace keeps the first of several names that differ only in case; by the sort order, NOTE
    // wins over Note.
    for (const auto& e : all) by_upper.emplace(upper(e.name), &e);

    ULONG out = 4;
    ULONG last_entry = 0;
    std::vector<char> value;
    for (const auto& name : wanted) {
        const EaEntry* found = nullptr;
        // The exact spelling goes first; the match without regard to case is only the fallback.
        for (const auto& e : all)
            if (e.name == name) found = &e;
        if (!found) {
            auto it = by_upper.find(upper(name));
            if (it != by_upper.end()) found = it->second;
        }
        ULONG vlen = 0;
        BYTE flags = 0;
        value.clear();
        if (found) {
            value.resize(found->size);
            long n = found->size ? x_get(host, fd, found->xname.c_str(), value.data(), value.size()) : 0;
            // A value that can no longer be read, for instance because it has grown, is returned
            // like a missing EA: the name with length 0 and flags 0.
            if (n < 0) {
                value.clear();
            } else {
                value.resize(static_cast<std::size_t>(n));
                vlen = static_cast<ULONG>(n);
                flags = found->flags;
            }
        }
        ULONG size = fea2_size(name.size(), vlen);
        // On this return the length in fea still holds the caller's room, since it is replaced
        // only at the end.
        if (out + size > room) return ERROR_BUFFER_OVERFLOW;
        BYTE* e = fea + out;
        // The zeros also supply the terminator after the name and the padding.
        std::memset(e, 0, size);
        put_u32(e, 0);
        e[4] = flags;
        e[5] = static_cast<BYTE>(name.size());
        put_u16(e + 6, static_cast<USHORT>(vlen));
        std::memcpy(e + 8, name.data(), name.size());
        if (vlen) std::memcpy(e + 8 + name.size() + 1, value.data(), vlen);
        // An entry gets its link only when another follows, so the last one keeps 0. With a first
        // entry of 20 bytes at 4, the second lies at 24 and the link is 20.
        if (out > 4) put_u32(fea + last_entry, out - last_entry);
        last_entry = out;
        out += size;
    }
    put_u32(fea, out);
    return NO_ERROR;
}

}  // namespace os2fs

using namespace os2fs;

// ulEntry counts from 1. pulCount brings the most entries wanted and returns the number stored; a
// start beyond the last EA gives 0 without an error.
APIRET DosEnumAttribute(ULONG ulRefType, const void* pvFile, ULONG ulEntry, PVOID pvBuf, ULONG cbBuf,
                        ULONG* pulCount, ULONG ulInfoLevel) {
    if (ulInfoLevel != ENUMEA_LEVEL_NO_VALUE) return ERROR_INVALID_LEVEL;
    if (!pvFile || !pulCount || ulEntry == 0) return ERROR_INVALID_PARAMETER;
    std::string host;
    int fd = -1;
    if (ulRefType == ENUMEA_REFTYPE_FHANDLE) {
        HandleRef ref;
        HFILE h;
        std::memcpy(&h, pvFile, sizeof h);
        if (APIRET rc = handle_ref(h, &ref)) return rc;
        if (ref.dasd) return ERROR_INVALID_HANDLE;
        host = ref.host;
        fd = ref.fd;
    } else if (ulRefType == ENUMEA_REFTYPE_PATH) {
        Resolved r;
        if (APIRET rc = resolve(static_cast<const char*>(pvFile), &r)) {
            if (rc != ERROR_NOT_DOS_DISK) return rc;
            *pulCount = 0;  // a FAT volume keeps no EAs
            return fat_path_exists(static_cast<const char*>(pvFile));
        }
        if (!r.exists || is_descriptor(r)) return ERROR_FILE_NOT_FOUND;
        host = followed(r);
    } else {
        return ERROR_INVALID_PARAMETER;
    }
    auto all = collect(host, fd);
    ULONG want = *pulCount;
    *pulCount = 0;
    auto* buf = static_cast<BYTE*>(pvBuf);
    ULONG pos = 0;
    ULONG last = 0;
    ULONG count = 0;
    for (std::size_t i = ulEntry - 1; i < all.size() && count < want; ++i) {
        const auto& e = all[i];
        // The value's length is reported but the value is not copied, so it takes no room here.
        ULONG size = align4(static_cast<ULONG>(8 + e.name.size() + 1));
        if (!buf || pos + size > cbBuf) {
            // Only a buffer too small for the first entry is an error. Otherwise the caller gets
            // what fitted and can go on from ulEntry plus the count.
            if (count == 0) return ERROR_BUFFER_OVERFLOW;
            break;
        }
        BYTE* p = buf + pos;
        std::memset(p, 0, size);
        p[4] = e.flags;
        p[5] = static_cast<BYTE>(e.name.size());
        put_u16(p + 6, static_cast<USHORT>(e.size));
        std::memcpy(p + 8, e.name.data(), e.name.size());
        if (count) put_u32(buf + last, pos - last);
        last = pos;
        pos += size;
        ++count;
    }
    *pulCount = count;
    return NO_ERROR;
}
