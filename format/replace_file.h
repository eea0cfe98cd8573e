// Rewriting a file in place without making it worse than it was: what marlun-fmt -i refuses, and
// how it replaces what it accepts. Each system has one file that implements this
// (replace_file_posix.cpp).
#pragma once

#include <string>
#include <string_view>

namespace marlun {

/// Why the file at path cannot be rewritten faithfully, checked before it is read: it is no
/// regular file (a folder, a FIFO, a device), it is not writable by the user, or it belongs to
/// another user or group that the new copy could not keep. Empty when it can be rewritten.
std::string refusalToReplace(const std::string& path);

/// Replaces the contents of the file at path (through symbolic links) with text, keeping its
/// owner, group, mode bits (set-user-ID and set-group-ID included) and every hard link to it.
/// A file with one name is written to a temporary file beside it and renamed over it; a file with
/// several names is written through, and given back its old bytes if that fails. No temporary
/// file is ever left behind, also when a file-size limit stops the writing. On failure, false with
/// the reason in error; `old` is the file's present contents.
bool replaceFileContents(const std::string& path, std::string_view old, std::string_view text,
                         std::string& error);

} // namespace marlun
