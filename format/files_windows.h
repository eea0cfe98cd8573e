// marlun-fmt's file access on Windows (files_windows.cpp, replace_file_windows.cpp): paths in
// UTF-8 handed to the wide-character calls, and the system's words for its errors.
#pragma once

#include <string>
#include <string_view>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace marlun::formatfiles {

/// Reads the whole file at path, or standard input for "-". On failure, error says why.
bool readFile(const std::string& path, std::string& text, std::string& error);

std::wstring wide(std::string_view text);
std::string narrow(std::wstring_view text);

/// The system's words for an error code, on one line.
std::string systemMessage(DWORD code);

/// A handle closed when it goes.
class Handle {
  public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() { close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }
    bool close() {
        bool closed = true;
        if (valid()) {
            closed = ::CloseHandle(handle_) != 0;
            handle_ = INVALID_HANDLE_VALUE;
        }
        return closed;
    }

  private:
    HANDLE handle_;
};

} // namespace marlun::formatfiles
