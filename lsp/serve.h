// Runs the language server over a pair of streams.
#pragma once

#include <cstdio>

namespace marlun {

/// Serves the client on `in` and `out` until it sends exit or closes `in`, or its process ends.
/// Returns the exit code: 0 when the client asked for a shutdown first, else 1. When writing to
/// `out` failed, writeError (if given) gets the error number and the server ends. Running out of
/// memory, in the reading thread too, leaves as std::bad_alloc.
int serve(std::FILE* in, std::FILE* out, int* writeError = nullptr);

} // namespace marlun
