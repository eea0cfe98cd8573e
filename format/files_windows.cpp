// marlun-fmt's reading of files on Windows.
#include "format/files_windows.h"

#include <string>
#include <string_view>

namespace marlun::formatfiles {

// Two passes: the first call, with no buffer, returns the length in UTF-16 units, and the second
// fills a string of that length. Empty text returns early and never reaches the measuring call.
std::wstring wide(std::string_view text) {
    if (text.empty()) {
        return std::wstring();
    }
    int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                     nullptr, 0);
    // A failed measurement returns 0, which is clamped here and gives an empty result.
    std::wstring result(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                          size);
    return result;
}

// The mirror of wide: measure the UTF-8 byte count first, then convert into a string of that size.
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

std::string systemMessage(DWORD code) {
    wchar_t* buffer = nullptr;
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text and store its address in
    // buffer, which LocalFree releases below.
    DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0 && buffer != nullptr) {
        text = narrow(std::wstring_view(buffer, length));
    }
    ::LocalFree(buffer);
    // System messages end in a period and CR LF, so "Access is denied.\r\n" becomes "Access is
    // denied" and fits into a longer sentence.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '.')) {
        text.pop_back();
    }
    // With no text from the system, the number itself is reported, e.g. "error 5".
    return text.empty() ? "error " + std::to_string(code) : text;
}

namespace {

std::string lastError() {
    return systemMessage(::GetLastError());
}

// Appends 64 KiB chunks until a read returns 0 bytes (end of file). On a failed read, the caller
// takes the reason from GetLastError.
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
    // Opening a folder needs FILE_FLAG_BACKUP_SEMANTICS, so a folder opens and gets its own
    // message below. The share flags let other programs keep reading, writing or deleting the file
    // meanwhile.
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

} // namespace marlun::formatfiles
