// Cluster chains: followed with bounds and loop checks, grown from clusters
// free in every table copy, cut back without reaching into another chain.
#include "os2/fat/fat_internal.h"

#include <algorithm>

namespace os2fs::fat {

APIRET chain_of(const Volume& v, std::uint32_t first, std::vector<std::uint32_t>* out, std::size_t most) {
    out->clear();
    if (first == 0 || most == 0) return NO_ERROR;
    const Layout& l = v.layout;
    constexpr std::size_t SHORT_CHAIN = 32;  // looked through; longer ones get a bitmap
    std::vector<bool> seen;
    std::uint32_t c = first;
    for (;;) {
        // Free (0), reserved (1), reserved and bad-cluster marks all fail
        // the range check; a cluster met twice is a loop.
        if (!l.valid_cluster(c)) return DAMAGED;
        if (out->size() < SHORT_CHAIN) {
            if (std::find(out->begin(), out->end(), c) != out->end()) return DAMAGED;
        } else {
            if (seen.empty()) {
                seen.assign(std::size_t{l.clusters} + 2, false);
                for (std::uint32_t x : *out) seen[x] = true;
            }
            if (seen[c]) return DAMAGED;
            seen[c] = true;
        }
        out->push_back(c);
        if (out->size() == most) return NO_ERROR;
        const std::uint32_t next = table_get(l, v.table, c);
        if (is_end(l, next)) return most == WHOLE_CHAIN ? NO_ERROR : DAMAGED;
        c = next;
    }
}

APIRET chain_of_entry(const Volume& v, const Entry& e, std::vector<std::uint32_t>* out) {
    const bool dir = e[entry::ATTR] & ATTR_DIRECTORY;
    return chain_of(v, first_cluster(e), out, dir ? WHOLE_CHAIN : v.layout.clusters_for(entry_size(e)));
}

std::uint32_t available_clusters(const Volume& v, std::uint32_t own) {
    // Summed over the open files each time: a node that goes, however it
    // goes, takes its promise with it.
    std::uint64_t promised = 0;
    for (const auto& [offset, node] : v.nodes)
        if (auto live = node.lock()) promised += live->promised;
    const std::uint64_t others = promised > own ? promised - own : 0;
    return v.table.free_count > others ? static_cast<std::uint32_t>(v.table.free_count - others) : 0;
}

APIRET extend_chain(Volume& v, std::vector<std::uint32_t>& chain, std::uint32_t count, std::uint32_t own) {
    if (count == 0) return NO_ERROR;
    const Layout& l = v.layout;
    Table& t = v.table;
    if (available_clusters(v, own) < count) return ERROR_DISK_FULL;
    std::vector<std::uint32_t> got;
    got.reserve(count);
    // Next fit from the hint, wrapping once: new clusters follow the ones
    // taken before, so a file written in one go lies in one run.
    std::uint32_t c = l.valid_cluster(t.hint) ? t.hint : 2;
    for (std::uint32_t looked = 0; looked < l.clusters && got.size() < count; ++looked) {
        if (free_everywhere(l, t, c)) got.push_back(c);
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
    Table& t = v.table;
    count_refs(l, t);
    // A cluster named by more entries than the one before it in this chain
    // (the first: by any) is where another chain joins.
    std::size_t stop = keep;
    while (stop < chain.size() && t.refs[chain[stop]] <= (stop == 0 ? 0u : 1u)) ++stop;
    if (keep > 0) table_set(l, t, chain[keep - 1], end_mark(l));
    for (std::size_t i = keep; i < stop; ++i) table_set(l, t, chain[i], 0);
    chain.resize(keep);
}

APIRET free_clusters_of(Volume& v, const Entry& e) {
    std::vector<std::uint32_t> chain;
    if (chain_of_entry(v, e, &chain) != NO_ERROR || chain.empty()) return NO_ERROR;
    cut_chain(v, chain, 0);
    return write_table(v);
}

}  // namespace os2fs::fat
