// Cluster chains: followed with bounds and loop checks, grown from free
// clusters, cut back.
#include "os2/fat_internal.h"

namespace os2fs::fat {

APIRET chain_of(const Volume& v, std::uint32_t first, std::vector<std::uint32_t>* out) {
    out->clear();
    if (first == 0) return NO_ERROR;
    const Layout& l = v.layout;
    std::uint32_t c = first;
    for (;;) {
        if (!l.valid_cluster(c)) return DAMAGED;
        // A chain longer than the volume has clusters runs in a loop.
        if (out->size() >= l.clusters) return DAMAGED;
        out->push_back(c);
        const std::uint32_t next = table_get(l, v.table, c);
        if (is_end(l, next)) return NO_ERROR;
        // Free (0), reserved (1), reserved and bad-cluster marks all fail
        // the range check at the top.
        c = next;
    }
}

APIRET extend_chain(Volume& v, std::vector<std::uint32_t>& chain, std::uint32_t count) {
    if (count == 0) return NO_ERROR;
    const Layout& l = v.layout;
    Table& t = v.table;
    if (t.free_count < count) return ERROR_DISK_FULL;
    std::vector<std::uint32_t> got;
    got.reserve(count);
    // Next fit from the hint, wrapping once: new clusters follow the ones
    // taken before, so a file written in one go lies in one run.
    std::uint32_t c = l.valid_cluster(t.hint) ? t.hint : 2;
    for (std::uint32_t looked = 0; looked < l.clusters && got.size() < count; ++looked) {
        if (table_get(l, t, c) == 0) got.push_back(c);
        c = c == l.clusters + 1 ? 2 : c + 1;
    }
    if (got.size() < count) return ERROR_DISK_FULL;
    for (std::size_t i = 0; i < got.size(); ++i)
        table_set(l, t, got[i], i + 1 < got.size() ? got[i + 1] : end_mark(l));
    if (!chain.empty()) table_set(l, t, chain.back(), got.front());
    chain.insert(chain.end(), got.begin(), got.end());
    t.hint = c;
    return NO_ERROR;
}

void cut_chain(Volume& v, std::vector<std::uint32_t>& chain, std::size_t keep) {
    if (keep >= chain.size()) return;
    const Layout& l = v.layout;
    if (keep > 0) table_set(l, v.table, chain[keep - 1], end_mark(l));
    for (std::size_t i = keep; i < chain.size(); ++i) table_set(l, v.table, chain[i], 0);
    chain.resize(keep);
}

}  // namespace os2fs::fat
