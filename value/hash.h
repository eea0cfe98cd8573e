// Hashing of texts for the name table and dictionaries.
#pragma once

#include <cstdint>
#include <string_view>

namespace marlun {

/// SipHash with `compressionRounds` rounds per 8-byte block and `finalRounds` at the end, under
/// the 128-bit key (key0, key1).
std::uint64_t sipHash(std::string_view bytes, std::uint64_t key0, std::uint64_t key1,
                      int compressionRounds, int finalRounds) noexcept;

/// The hash of a text, keyed with a secret drawn once per process: a script cannot choose keys
/// or names that collide on purpose (SipHash-1-3, as several scripting runtimes use).
std::uint64_t hashText(std::string_view bytes) noexcept;

} // namespace marlun
