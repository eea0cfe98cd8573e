// Runs the language server over a pair of streams.
#pragma once

#include <cstdio>

namespace marlun {

/// Serves the client on `in` and `out` until it sends exit or closes `in`, or its process ends.
/// Returns the exit code: 0 when the client asked for a shutdown first, else 1.
int serve(std::FILE* in, std::FILE* out);

} // namespace marlun
