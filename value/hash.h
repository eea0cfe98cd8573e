// Hashing of texts for the name table and dictionaries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace marlun {

/// SipHash with `compressionRounds` rounds per 8-byte block and `finalRounds` at the end, under
/// the 128-bit key (key0, key1).
std::uint64_t sipHash(std::string_view bytes, std::uint64_t key0, std::uint64_t key1,
                      int compressionRounds, int finalRounds) noexcept;

/// The hash of a text, keyed with a secret drawn once per process: a script cannot choose keys
/// or names that collide on purpose (SipHash-1-3, as several scripting runtimes use).
std::uint64_t hashText(std::string_view bytes) noexcept;

/// Open addressing with linear probing over a table of ids whose size is a power of two: the
/// position of the first id from `hash` on that is `empty` or for which matches(id) holds. The
/// name table and the dictionary index both keep theirs at most half full, so probes stay short.
template <class Matches>
std::size_t probeTable(const std::vector<std::uint32_t>& table, std::uint32_t empty,
                       std::size_t hash, Matches&& matches) {
    std::size_t mask = table.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        std::uint32_t id = table[at];
        if (id == empty || matches(id)) {
            return at;
        }
    }
}

} // namespace marlun
