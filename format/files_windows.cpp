// marlun-fmt's file access on Windows. Paths arrive in UTF-8 (the executable's manifest makes
// that the process's code page) and are handed to the wide-character calls.
#include "format/files.h"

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

namespace {

std::wstring wide(std::string_view text) {
    if (text.empty()) {
        return std::wstring();
    }
    int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                     nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                          size);
    return result;
}

std::string narrow(std::wstring_view text) {
    if (text.empty()) {
        return std::string();
    }
    int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                     nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                          size, nullptr, nullptr);
    return result;
}

// The system's words for an error code, on one line.
std::string systemMessage(DWORD code) {
    wchar_t* buffer = nullptr;
    DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0 && buffer != nullptr) {
        text = narrow(std::wstring_view(buffer, length));
    }
    ::LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '.')) {
        text.pop_back();
    }
    return text.empty() ? "error " + std::to_string(code) : text;
}

std::string lastError() {
    return systemMessage(::GetLastError());
}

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

bool readAll(HANDLE handle, std::string& text) {
    char chunk[1 << 16];
    for (;;) {
        DWORD got = 0;
        if (::ReadFile(handle, chunk, sizeof chunk, &got, nullptr) == 0) {
            return ::GetLastError() == ERROR_BROKEN_PIPE; // a pipe whose writer is gone has ended
        }
        if (got == 0) {
            return true;
        }
        text.append(chunk, got);
    }
}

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

// Ctrl+C and Ctrl+Break are held off while a temporary file stands, so that an interrupted run
// leaves neither a half file nor the temporary one behind.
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

} // namespace

bool readFile(const std::string& path, std::string& text, std::string& error) {
    if (path == "-") {
        HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
        if (input == nullptr || input == INVALID_HANDLE_VALUE || !readAll(input, text)) {
            error = lastError();
            return false;
        }
        return true;
    }
    Handle file(::CreateFileW(wide(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) {
        error = lastError();
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(file.get(), &info) == 0) {
        error = lastError();
        return false;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error = "it is a folder";
        return false;
    }
    if (!readAll(file.get(), text)) {
        error = lastError();
        return false;
    }
    return true;
}

bool replaceFile(const std::string& path, std::string_view text, std::string& error) {
    // Opened for reading only: what it is, and where it really lies.
    Handle old(::CreateFileW(wide(path).c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!old.valid()) {
        error = lastError();
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(old.get(), &info) == 0) {
        error = lastError();
        return false;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        ::GetFileType(old.get()) != FILE_TYPE_DISK) {
        error = "it is not a plain file";
        return false;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        error = "it is read-only";
        return false;
    }
    if (info.nNumberOfLinks > 1) {
        error = "it has " + std::to_string(info.nNumberOfLinks) +
                " hard links, which a new file would part from";
        return false;
    }
    std::wstring target = finalPath(old.get());
    if (target.empty()) {
        error = lastError();
        return false;
    }
    old.close();
    std::size_t slash = target.find_last_of(L"\\/");
    std::wstring folder = target.substr(0, slash == std::wstring::npos ? 0 : slash + 1);
    std::wstring name = target.substr(slash == std::wstring::npos ? 0 : slash + 1);

    QuietInterrupts quiet;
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
        error = "cannot create a temporary file in " + narrow(folder) + ": " + lastError();
        return false;
    }
    bool written = writeAll(fresh.get(), text) && ::FlushFileBuffers(fresh.get()) != 0;
    DWORD failure = ::GetLastError();
    written = fresh.close() && written;
    // ReplaceFileW gives the new file the old one's attributes, security, creation time and
    // other streams; on failure it leaves the old file as it was.
    if (!written || ::ReplaceFileW(target.c_str(), temporary.c_str(), nullptr,
                                   REPLACEFILE_WRITE_THROUGH, nullptr, nullptr) == 0) {
        failure = written ? ::GetLastError() : failure;
        ::DeleteFileW(temporary.c_str());
        error = systemMessage(failure);
        return false;
    }
    return true;
}

} // namespace marlun::formatfiles
