// The host's platform interface on Windows.
//
// The standard streams are read and written through their handles, so no C runtime text mode
// stands between the script and its console: what `print` writes reaches a file or a pipe as the
// same bytes as on any other system (a line ends in "\n" alone), and script files and input lines
// ending in "\r\n" read the same as "\n" because the interpreter treats both alike. A console
// shows the bytes as UTF-8 and interprets terminal sequences, the one `clear` writes included.
#include "host/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace marlun::platform {

namespace {

std::atomic<int>* stopFlag = nullptr;
HANDLE mainThread = nullptr; // the thread whose blocking reads a stop cancels

DWORD handleNumber(Stream stream) {
    switch (stream) {
    case Stream::Input:
        return STD_INPUT_HANDLE;
    case Stream::Output:
        return STD_OUTPUT_HANDLE;
    case Stream::Error:
        break;
    }
    return STD_ERROR_HANDLE;
}

// The stream's handle, or nullptr when the process has none.
HANDLE streamHandle(Stream stream) {
    HANDLE handle = ::GetStdHandle(handleNumber(stream));
    return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && ::GetConsoleMode(handle, &mode) != 0;
}

// The errno value that tells the same as a system error code, so that errorText words it.
int errnoFor(DWORD error) {
    switch (error) {
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: // the pipe is being closed
    case ERROR_PIPE_NOT_CONNECTED:
        return EPIPE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_INVALID_HANDLE:
        return EBADF;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    default:
        return EIO;
    }
}

// The console's state before the run changed it, put back when the process ends: the console
// belongs to the command prompt that started marlun as much as to marlun.
struct ConsoleState {
    bool changed = false;
    UINT outputCodePage = 0;
    HANDLE output = nullptr;
    DWORD outputMode = 0;
    bool terminalSequences = false; // the console interprets them (set up, or already on)
};
ConsoleState console;

void restoreConsole() {
    if (!console.changed) {
        return;
    }
    console.changed = false;
    ::SetConsoleOutputCP(console.outputCodePage);
    if (console.output != nullptr) {
        ::SetConsoleMode(console.output, console.outputMode);
    }
}

// Done before the first write to a console: UTF-8 as its code page, and terminal sequences on.
void prepareConsole(HANDLE output) {
    static bool prepared = false;
    if (prepared) {
        return;
    }
    prepared = true;
    console.outputCodePage = ::GetConsoleOutputCP();
    console.changed = true;
    std::atexit(restoreConsole);
    ::SetConsoleOutputCP(CP_UTF8);
    if (::GetConsoleMode(output, &console.outputMode) == 0) {
        return;
    }
    console.output = output;
    console.terminalSequences =
        (console.outputMode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
        ::SetConsoleMode(output, console.outputMode | ENABLE_PROCESSED_OUTPUT |
                                     ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

// What `clear` writes on a terminal: clear the screen, cursor to the top left.
constexpr std::string_view kClearScreen = "\x1b[2J\x1b[H";

// Clears the console through its own interface, for consoles that do not interpret terminal
// sequences (before Windows 10).
void clearConsole(HANDLE output) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(output, &info) == 0) {
        return;
    }
    DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    COORD home{0, 0};
    DWORD written = 0;
    ::FillConsoleOutputCharacterA(output, ' ', cells, home, &written);
    ::FillConsoleOutputAttribute(output, info.wAttributes, cells, home, &written);
    ::SetConsoleCursorPosition(output, home);
}

BOOL WINAPI onControl(DWORD event) {
    if (stopFlag == nullptr) {
        return FALSE;
    }
    bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    if (stopFlag->exchange(interrupt ? SIGINT : SIGTERM) != 0 && interrupt) {
        endBySignal(SIGINT); // asked twice: end now
    }
    if (mainThread != nullptr) {
        ::CancelSynchronousIo(mainThread); // a read waiting for input returns at once
    }
    if (interrupt) {
        return TRUE;
    }
    // The console is closing or the session ends: Windows ends the process when this returns,
    // so give the run a moment to write out what it printed and end by itself.
    ::Sleep(2000);
    return FALSE;
}

// Reads from a console in UTF-16 and hands out UTF-8, whatever the console's code page: the
// bytes of a typed line are then what the same line in a UTF-8 file holds.
class ConsoleReader {
  public:
    long read(HANDLE input, char* data, std::size_t size, const std::atomic<int>& stop) {
        while (pendingSize == 0) {
            if (stop.load() != 0) {
                return -1;
            }
            long filled = fill(input, stop);
            if (filled <= 0) {
                return filled;
            }
        }
        std::size_t count = size < pendingSize ? size : pendingSize;
        std::memcpy(data, pending + pendingStart, count);
        pendingStart += count;
        pendingSize -= count;
        return static_cast<long>(count);
    }

  private:
    static constexpr DWORD kUnits = 1024;

    long fill(HANDLE input, const std::atomic<int>& stop) {
        wchar_t units[kUnits + 1];
        DWORD count = 0;
        if (highSurrogate != 0) {
            units[count++] = highSurrogate;
            highSurrogate = 0;
        }
        DWORD got = 0;
        if (::ReadConsoleW(input, units + count, kUnits - count, &got, nullptr) == 0) {
            return ::GetLastError() == ERROR_OPERATION_ABORTED ? abandoned(stop) : -1;
        }
        if (got == 0) {
            // Ctrl+C also ends a read early, before its handler has had its say.
            return abandoned(stop);
        }
        if (count == 0 && units[0] == 0x1a) {
            return 0; // Ctrl+Z at the start of a line: the end of input, as Windows has it
        }
        count += got;
        if (units[count - 1] >= 0xd800 && units[count - 1] < 0xdc00) {
            highSurrogate = units[--count]; // its other half comes with the next read
        }
        int bytes = ::WideCharToMultiByte(CP_UTF8, 0, units, static_cast<int>(count), pending,
                                          sizeof pending, nullptr, nullptr);
        pendingStart = 0;
        pendingSize = bytes > 0 ? static_cast<std::size_t>(bytes) : 0;
        return 1;
    }

    // A read ended without input: the stop, once its handler has run, or else another try.
    static long abandoned(const std::atomic<int>& stop) {
        for (int waited = 0; waited < 50 && stop.load() == 0; ++waited) {
            ::Sleep(10);
        }
        return stop.load() != 0 ? -1 : 1;
    }

    char pending[kUnits * 3 + 4]; // each UTF-16 unit is at most 3 bytes of UTF-8
    std::size_t pendingStart = 0;
    std::size_t pendingSize = 0;
    wchar_t highSurrogate = 0;
};

} // namespace

// Windows commits memory when it is allocated and fails the allocation when none is left,
// instead of ending the process later: that failure is already the out-of-memory path.
void capMemory() {}

// Windows has no broken-pipe signal: writing to a pipe whose reader has gone fails with an error.
void ignoreBrokenPipe() {}

void installStopHandlers(std::atomic<int>& stop) {
    stopFlag = &stop;
    ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(),
                      &mainThread, 0, FALSE, DUPLICATE_SAME_ACCESS);
    // A process started with Ctrl+C ignored keeps ignoring it: Windows does not call handlers
    // for it then.
    ::SetConsoleCtrlHandler(onControl, TRUE);
}

// The exit code Windows gives a console program that Ctrl+C or closing its console ends.
void endBySignal(int) {
    restoreConsole();
    ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

bool readFile(const char* path, const std::function<void(std::string_view)>& onBlock,
              const std::atomic<int>& stop) {
    // A directory cannot be opened this way (that takes FILE_FLAG_BACKUP_SEMANTICS).
    HANDLE file =
        ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    struct Closer {
        HANDLE handle;
        ~Closer() { ::CloseHandle(handle); }
    } closer{file};
    constexpr std::size_t kBlock = std::size_t{1} << 16;
    std::unique_ptr<char[]> block(new char[kBlock]);
    while (stop.load() == 0) {
        DWORD got = 0;
        BOOL ok = ::ReadFile(file, block.get(), static_cast<DWORD>(kBlock), &got, nullptr);
        if (got > 0) {
            onBlock(std::string_view(block.get(), got));
        }
        if (ok == 0 || got == 0) {
            break; // the end, or a read error, ends the reading phase
        }
    }
    return true;
}

int writeAll(Stream stream, const char* data, std::size_t size) {
    HANDLE handle = streamHandle(stream);
    if (handle == nullptr) {
        return EBADF;
    }
    if (stream != Stream::Input && isConsole(handle)) {
        prepareConsole(handle);
        if (stream == Stream::Output && !console.terminalSequences &&
            std::string_view(data, size) == kClearScreen) {
            clearConsole(handle);
            return 0;
        }
    }
    while (size > 0) {
        DWORD chunk = size < (DWORD{1} << 30) ? static_cast<DWORD>(size) : DWORD{1} << 30;
        DWORD put = 0;
        if (::WriteFile(handle, data, chunk, &put, nullptr) == 0) {
            return errnoFor(::GetLastError());
        }
        if (put == 0) {
            return EIO;
        }
        data += put;
        size -= put;
    }
    return 0;
}

long readSome(char* data, std::size_t size, const std::atomic<int>& stop) {
    if (stop.load() != 0) {
        return -1;
    }
    HANDLE input = streamHandle(Stream::Input);
    if (input == nullptr) {
        return -1;
    }
    if (isConsole(input)) {
        static ConsoleReader reader;
        return reader.read(input, data, size, stop);
    }
    DWORD chunk = size < (DWORD{1} << 30) ? static_cast<DWORD>(size) : DWORD{1} << 30;
    DWORD got = 0;
    if (::ReadFile(input, data, chunk, &got, nullptr) == 0) {
        // A pipe whose writer has gone is at its end.
        return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    }
    return stop.load() != 0 ? -1 : static_cast<long>(got);
}

bool isTerminal(Stream stream) {
    return isConsole(streamHandle(stream));
}

const char* errorText(int error) {
    return std::strerror(error);
}

} // namespace marlun::platform
