/*
 * Builds records and blocks bottom-up as plain byte vectors: put16 and put32 append fields low
 * byte first, make_record puts a header in front of a payload, and make_block does the same for a
 * run of stream data. Entry payloads and EA parts are made first and then handed to make_record,
 * which takes the CRC over them unless the caller gives one. Damage helpers change a finished
 * block in place, and only reseal makes its CRC match again.
 */
#include "tests/kit/record_kit.h"

#include "common/crc.h"

namespace stream_kit {

std::uint16_t crc_of(const bytes& b) { return crc_add(0, b.data(), static_cast<std::int32_t>(b.size())); }

void put16(bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(bytes& b, std::uint32_t v) {
    put16(b, static_cast<std::uint16_t>(v));
    put16(b, static_cast<std::uint16_t>(v >> 16));
}

bytes concat(bytes a, const bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

bytes make_record(std::uint8_t type, const bytes& payload, bool entry_start) {
    return make_record(type, payload, entry_start, crc_of(payload));
}

// The length field has 16 bits and shares them with the entry-start flag, so a payload must stay
// short enough to leave that flag alone.
bytes make_record(std::uint8_t type, const bytes& payload, bool entry_start, std::uint16_t crc) {
    bytes r(RECORD_HEADER_SIZE);
    record::set_crc(r.data(), crc);
    record::set_length(r.data(), static_cast<std::uint16_t>(payload.size()), entry_start);
    record::set_marker(r.data(), RECORD_MARKER);
    record::set_type(r.data(), type);
    return concat(r, payload);
}

bytes with_marker(bytes r, std::uint8_t marker) {
    record::set_marker(r.data(), marker);
    return r;
}

bytes entry_payload(const entry_head& head, const bytes& tail) {
    bytes p(ENTRY_HEADER_SIZE);
    entry::set_size(p.data(), head.size);
    entry::set_date(p.data(), head.date);
    entry::set_time(p.data(), head.time);
    entry::set_prev_data_crc(p.data(), head.prev_data_crc);
    // The length counts the terminating zero pushed below: "A.TXT" is stored as 6.
    entry::set_name_length(p.data(), static_cast<std::uint16_t>(head.name.size() + 1));
    entry::set_prev_ea_crc(p.data(), head.prev_ea_crc);
    entry::set_marker(p.data(), ENTRY_MARKER);
    p.insert(p.end(), head.name.begin(), head.name.end());
    p.push_back(0);
    return concat(p, tail);
}

bytes header_record(std::uint8_t type, const entry_head& head, const bytes& tail) {
    return make_record(type, entry_payload(head, tail), true);
}

// The length field counts its own four bytes, so a part without attributes says 4.
bytes empty_ea_part() { return bytes{4, 0, 0, 0}; }

bytes ea_part(const std::vector<attribute>& attributes) {
    bytes list;
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        const attribute& a = attributes[i];
        bytes body{0, static_cast<std::uint8_t>(a.name.size())};
        put16(body, static_cast<std::uint16_t>(a.value.size()));
        body.insert(body.end(), a.name.begin(), a.name.end());
        body.push_back(0);
        body = concat(body, a.value);
        while ((body.size() + 4) % 4 != 0) body.push_back(0);
        // Each entry names the offset of the next; the last one 0.
        const bool last = i + 1 == attributes.size();
        // The offset runs from this field to the next one, hence the 4 added to the padded body.
        // With a 2-byte name and a 3-byte value the body is 10 bytes, padded to 12, and the offset
        // is 16.
        put32(list, last ? 0 : static_cast<std::uint32_t>(body.size() + 4));
        list = concat(list, body);
    }
    bytes part;
    put32(part, static_cast<std::uint32_t>(4 + list.size()));
    return concat(part, list);
}

bytes end_record(std::uint16_t data_crc, const bytes& payload) { return make_record(REC_END, payload, true, data_crc); }

bytes make_block(const bytes& data, std::uint16_t first_record, bool last) {
    bytes b(BLOCK_HEADER_SIZE);
    b.insert(b.end(), data.begin(), data.end());
    block::set_data_length(b.data(), static_cast<std::uint16_t>(data.size()));
    block::set_first_record(b.data(), first_record, last);
    // Comes after the length is set, since reseal reads data_length to know how many bytes the CRC
    // covers.
    reseal(b);
    return b;
}

void reseal(bytes& block) {
    block::set_crc(block.data(), crc_add(0, block.data() + BLOCK_HEADER_SIZE, block::data_length(block.data())));
}

void flip_block_crc(bytes& block) { block[0] ^= 1; }

void set_data_length(bytes& block, std::uint16_t length) { block::set_data_length(block.data(), length); }

}  // namespace stream_kit
