// Fuzz target: the browser's catalog loader, the jumps and the list rows
// over whatever it loaded. The input is the catalog file. The seed corpus
// holds one catalog larger than two reads, so that inputs reach the lines
// cut by the read size and the line longer than a read.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "browse/catalog_item.h"
#include "browse/catalog_load.h"
#include "browse/catalog_nav.h"

using namespace browse;

namespace {
class fuzz_source final : public catalog_source {
public:
    fuzz_source(const std::uint8_t* data, size_t size) : data_(data), size_(size) {}
    APIRET read(char* buffer, ULONG length, ULONG* actual) override {
        read_start_ = position_;
        const size_t n = std::min<size_t>(length, size_ - position_);
        if (n > 0) std::memcpy(buffer, data_ + position_, n);
        position_ += n;
        *actual = static_cast<ULONG>(n);
        return NO_ERROR;
    }
    APIRET move_back(ULONG count) override {
        if (count > position_) return ERROR_NEGATIVE_SEEK;
        position_ -= count;
        // Reading again must start past the start of the last read, or the
        // loader would read the same bytes for ever.
        if (position_ <= read_start_) __builtin_trap();
        return NO_ERROR;
    }

private:
    const std::uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
    size_t read_start_ = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    fuzz_source source(data, size);
    catalog_records catalog;
    const load_result result = load_catalog(source, catalog);
    if (result.outcome == load_outcome::read_error) __builtin_trap();  // the source never fails
    if (catalog.records.size() > static_cast<size_t>(MAX_RECORDS)) __builtin_trap();

    const record_table records(catalog.records);
    const int count = static_cast<int>(records.size());
    // The jumps scan the table; a sample of starting records keeps runs fast.
    const int step = count / 64 + 1;
    for (int i = 0; i < count; i += step) {
        const std::string row = item_text(records[i]);
        if (row.size() != 78) __builtin_trap();
        for (int to : {next_directory(records, i), previous_directory(records, i), next_disk(records, i),
                       previous_disk(records, i), next_set(records, i), previous_set(records, i),
                       search_forward(records, i, "A"), search_backward(records, i, "A")})
            if (to != NO_RECORD && (to < 0 || to >= count)) __builtin_trap();
    }
    return 0;
}
