// marlun-fmt's file access on Windows (files_windows.cpp): POSIX builds do the same in
// command.cpp. Both keep one rule: a file is replaced whole or not at all.
#pragma once

#include <string>
#include <string_view>

namespace marlun::formatfiles {

/// Reads the whole file at path (UTF-8), or standard input for "-". On failure, error says why.
bool readFile(const std::string& path, std::string& text, std::string& error);

/// Replaces the file at path, through links, with text: written to a temporary file in the same
/// folder and flushed to the disk, then swapped in with ReplaceFileW, which keeps the old file's
/// attributes, security and streams. Refuses, changing nothing, a file that is read-only, has
/// more than one hard link, or is no plain disk file. On failure the file is as it was, no
/// temporary file is left, and error says why.
bool replaceFile(const std::string& path, std::string_view text, std::string& error);

} // namespace marlun::formatfiles
