// Random scripts for differential tests: small programs dense in the places where variables are
// hard to place, such as dynamic scope, recursion, functions redefined while they run, early
// exits and names that read as numbers.
#pragma once

#include <cstdint>
#include <string>

namespace marlun {

/// A script made from seed alone: the same seed gives the same bytes with every compiler and
/// standard library. Its runs may loop or recurse without end; run it under a statement budget.
std::string randomScript(std::uint64_t seed);

} // namespace marlun
