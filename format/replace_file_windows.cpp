// Rewriting a file in place on Windows. Paths arrive in UTF-8 (the executable's manifest makes
// that the process's code page) and go to the wide-character calls.
//
// A file with one name is written to a temporary file beside it, flushed to the disk, and swapped
// in by ReplaceFileW, which gives the new file the old one's attributes, security descriptor,
// creation time and other streams and on failure leaves the old file as it was. A file with
// several names (hard links) is written through, as on POSIX systems, and given back its old
// bytes if that fails. Ctrl+C and Ctrl+Break wait while a file is being rewritten.
#include "format/replace_file.h"

#include <string>
#include <string_view>

#include "format/files_windows.h"

namespace marlun {

namespace {

using formatfiles::Handle;
using formatfiles::systemMessage;
using formatfiles::wide;
using formatfiles::narrow;

bool writeAll(HANDLE handle, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD chunk = bytes.size() < (DWORD{1} << 30) ? static_cast<DWORD>(bytes.size())
                                                      : DWORD{1} << 30;
        DWORD put = 0;
        if (::WriteFile(handle, bytes.data(), chunk, &put, nullptr) == 0 || put == 0) {
            return false;
        }
        bytes.remove_prefix(put);
    }
    return true;
}

BOOL WINAPI holdInterrupts(DWORD event) {
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

class QuietInterrupts {
  public:
    QuietInterrupts() { ::SetConsoleCtrlHandler(holdInterrupts, TRUE); }
    ~QuietInterrupts() { ::SetConsoleCtrlHandler(holdInterrupts, FALSE); }
    QuietInterrupts(const QuietInterrupts&) = delete;
    QuietInterrupts& operator=(const QuietInterrupts&) = delete;
};

// The full path of the file that handle has open, links resolved.
std::wstring finalPath(HANDLE handle) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = ::GetFinalPathNameByHandleW(handle, path.data(),
                                                   static_cast<DWORD>(path.size()), 0);
        if (length == 0) {
            return std::wstring();
        }
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(length + 1);
    }
}

// Sets the file's contents to bytes through handle, from its start.
bool overwrite(HANDLE handle, std::string_view bytes) {
    LARGE_INTEGER start{};
    return ::SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) != 0 && writeAll(handle, bytes) &&
           ::SetEndOfFile(handle) != 0 && ::FlushFileBuffers(handle) != 0;
}

// For a file with several names: every name sees the new text.
bool writeThrough(const std::wstring& target, std::string_view old, std::string_view text,
                  std::string& error) {
    Handle file(::CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_FLAG_WRITE_THROUGH, nullptr));
    if (!file.valid()) {
        error = systemMessage(::GetLastError());
        return false;
    }
    if (overwrite(file.get(), text)) {
        return true;
    }
    DWORD failure = ::GetLastError();
    bool restored = overwrite(file.get(), old);
    error = systemMessage(failure) +
            (restored ? " (the file is as it was)" : " (the file could not be restored)");
    return false;
}

} // namespace

std::string refusalToReplace(const std::string& path) {
    DWORD attributes = ::GetFileAttributesW(wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return systemMessage(::GetLastError());
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return "not a regular file";
    }
    Handle file(::CreateFileW(wide(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr));
    if (!file.valid()) {
        return systemMessage(::GetLastError());
    }
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
        return "not a regular file";
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(file.get(), &info) == 0) {
        return systemMessage(::GetLastError());
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return "the file is read-only";
    }
    return "";
}

bool replaceFileContents(const std::string& path, std::string_view old, std::string_view text,
                         std::string& error) {
    QuietInterrupts quiet;
    std::wstring target;
    DWORD links = 1;
    {
        Handle file(::CreateFileW(wide(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr));
        BY_HANDLE_FILE_INFORMATION info{};
        if (!file.valid() || ::GetFileInformationByHandle(file.get(), &info) == 0) {
            error = systemMessage(::GetLastError());
            return false;
        }
        links = info.nNumberOfLinks;
        target = finalPath(file.get());
        if (target.empty()) {
            error = systemMessage(::GetLastError());
            return false;
        }
    }
    if (links > 1) {
        return writeThrough(target, old, text, error);
    }
    std::size_t slash = target.find_last_of(L"\\/");
    std::wstring folder = target.substr(0, slash == std::wstring::npos ? 0 : slash + 1);
    std::wstring name = target.substr(slash == std::wstring::npos ? 0 : slash + 1);

    std::wstring temporary;
    HANDLE created = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && created == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = folder + L"." + name + L".marlun-fmt-" +
                    std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(attempt);
        created = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
        if (created == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) {
            break;
        }
    }
    Handle fresh(created);
    if (!fresh.valid()) {
        error = "cannot create a temporary file in " + narrow(folder) + ": " +
                systemMessage(::GetLastError());
        return false;
    }
    bool written = writeAll(fresh.get(), text) && ::FlushFileBuffers(fresh.get()) != 0;
    DWORD failure = ::GetLastError();
    written = fresh.close() && written;
    if (!written || ::ReplaceFileW(target.c_str(), temporary.c_str(), nullptr,
                                   REPLACEFILE_WRITE_THROUGH, nullptr, nullptr) == 0) {
        failure = written ? ::GetLastError() : failure;
        ::DeleteFileW(temporary.c_str());
        error = systemMessage(failure);
        return false;
    }
    return true;
}

} // namespace marlun
