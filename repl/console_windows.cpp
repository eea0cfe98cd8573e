// marlun-repl's console on Windows. The console's cooked mode does the editing: a typed line
// reaches the program only once Enter is pressed, so a line is one read. Standard input becomes
// a stream over ReadConsoleW, so that the prompt and the `input` statement read the same typed
// text, in UTF-8 whatever the console's code page.
#include "repl/console_windows.h"

#include <cstring>
#include <iostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "repl/session.h"

// After the headers above: windows.h defines words such as far as macros.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace marlun {

namespace {

std::atomic<int>* interruptFlag = nullptr;
std::atomic<bool> waitingForLine{false}; // the session is in a read of the console

BOOL WINAPI onControl(DWORD event) {
    if ((event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) && interruptFlag != nullptr) {
        interruptFlag->store(1);
        // A read waiting for a line is ended by an Enter of ours, which the reader then drops
        // with the line (Windows ends the read by itself; Wine's console does not).
        if (waitingForLine.load()) {
            INPUT_RECORD enter[2]{};
            for (int i = 0; i < 2; ++i) {
                enter[i].EventType = KEY_EVENT;
                enter[i].Event.KeyEvent.bKeyDown = i == 0;
                enter[i].Event.KeyEvent.wRepeatCount = 1;
                enter[i].Event.KeyEvent.wVirtualKeyCode = VK_RETURN;
                enter[i].Event.KeyEvent.uChar.UnicodeChar = L'\r';
            }
            DWORD written = 0;
            ::WriteConsoleInputW(::GetStdHandle(STD_INPUT_HANDLE), enter, 2, &written);
        }
        return TRUE;
    }
    return FALSE;
}

bool isConsole(DWORD which) {
    DWORD mode = 0;
    HANDLE handle = ::GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

// Standard input as a stream of UTF-8 over the console's UTF-16 reads. A read that Ctrl-C cuts
// short ends the stream for now (the caller clears it and reads on); so does Ctrl-Z at the
// start of a line, the end of input as Windows has it.
class ConsoleInput : public std::streambuf {
  public:
    ConsoleInput(HANDLE handle, std::atomic<int>& flag) : input(handle), interrupt(flag) {}

  protected:
    int_type underflow() override {
        if (gptr() < egptr()) {
            return traits_type::to_int_type(*gptr());
        }
        wchar_t units[kUnits + 1];
        DWORD count = 0;
        if (highSurrogate != 0) {
            units[count++] = highSurrogate;
            highSurrogate = 0;
        }
        for (;;) {
            DWORD got = 0;
            waitingForLine.store(true);
            BOOL read = interrupt.load() != 0
                            ? FALSE
                            : ::ReadConsoleW(input, units + count, kUnits - count, &got, nullptr);
            waitingForLine.store(false);
            if (interrupt.load() != 0) {
                ::FlushConsoleInputBuffer(input); // our Enter, when Windows ended the read itself
                lineEnded = read != 0 && got > 0;  // our Enter ended it, and was echoed
                return traits_type::eof();
            }
            if (read != 0 && got > 0) {
                if (count == 0 && units[0] == 0x1a) {
                    return traits_type::eof();
                }
                count += got;
                break;
            }
            if (read == 0 && ::GetLastError() != ERROR_OPERATION_ABORTED) {
                return traits_type::eof();
            }
            // Ctrl-C ends the read before its handler, on a thread of its own, has had its say.
            for (int waited = 0; waited < 50 && interrupt.load() == 0; ++waited) {
                ::Sleep(10);
            }
            if (interrupt.load() != 0) {
                return traits_type::eof();
            }
        }
        if (units[count - 1] >= 0xd800 && units[count - 1] < 0xdc00) {
            highSurrogate = units[--count]; // its other half comes with the next read
        }
        int bytes = ::WideCharToMultiByte(CP_UTF8, 0, units, static_cast<int>(count), buffer,
                                          sizeof buffer, nullptr, nullptr);
        if (bytes <= 0) {
            return underflow(); // only the first half of a pair was read: read on
        }
        setg(buffer, buffer, buffer + bytes);
        return traits_type::to_int_type(*gptr());
    }

  public:
    /// Whether the read that Ctrl-C ended left the cursor on a new line.
    bool lineEnded = false;

  private:
    static constexpr DWORD kUnits = 1024;
    HANDLE input;
    std::atomic<int>& interrupt;
    wchar_t highSurrogate = 0;
    char buffer[kUnits * 3 + 4]; // each UTF-16 unit is at most 3 bytes of UTF-8
};

// The console as the session found it, put back when it ends.
class ConsoleModes {
  public:
    ConsoleModes() {
        inputHandle = ::GetStdHandle(STD_INPUT_HANDLE);
        outputHandle = ::GetStdHandle(STD_OUTPUT_HANDLE);
        ::GetConsoleMode(inputHandle, &inputMode);
        ::GetConsoleMode(outputHandle, &outputMode);
        outputCodePage = ::GetConsoleOutputCP();
        // Cooked mode: the console edits and echoes the line, and Ctrl-C reaches the handler.
        ::SetConsoleMode(inputHandle, (inputMode | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                       ENABLE_PROCESSED_INPUT | ENABLE_INSERT_MODE) &
                                          ~static_cast<DWORD>(ENABLE_VIRTUAL_TERMINAL_INPUT));
        // What the session prints is UTF-8, and `clear` writes a terminal sequence.
        ::SetConsoleOutputCP(CP_UTF8);
        ::SetConsoleMode(outputHandle,
                         outputMode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
    ~ConsoleModes() {
        ::SetConsoleMode(inputHandle, inputMode);
        ::SetConsoleMode(outputHandle, outputMode);
        ::SetConsoleOutputCP(outputCodePage);
    }
    ConsoleModes(const ConsoleModes&) = delete;
    ConsoleModes& operator=(const ConsoleModes&) = delete;

  private:
    HANDLE inputHandle = nullptr;
    HANDLE outputHandle = nullptr;
    DWORD inputMode = 0;
    DWORD outputMode = 0;
    UINT outputCodePage = 0;
};

// Drops the line end, and a carriage return before it.
std::string_view withoutLineEnd(std::string_view line) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

} // namespace

void catchConsoleInterrupts(std::atomic<int>& interrupt) {
    interruptFlag = &interrupt;
    ::SetConsoleCtrlHandler(onControl, TRUE);
}

bool consoleSession() {
    return isConsole(STD_INPUT_HANDLE) && isConsole(STD_OUTPUT_HANDLE);
}

int readConsoleLines(Session& session, std::atomic<int>& interrupt) {
    ConsoleModes modes;
    ConsoleInput console(::GetStdHandle(STD_INPUT_HANDLE), interrupt);
    std::streambuf* plain = std::cin.rdbuf(&console);

    std::cout << "marlun interactive prompt: :help for help, Ctrl-Z Enter to leave\n";
    Prompt next = Prompt::Statement;
    std::string line;
    while (next != Prompt::Leave) {
        std::cout << (next == Prompt::Continuation ? "... " : "> ");
        std::cout.flush();
        if (!std::getline(std::cin, line)) {
            std::cin.clear();
            if (interrupt.exchange(0) != 0) { // Ctrl-C: start afresh
                if (!console.lineEnded) {
                    std::cout << '\n';
                }
                console.lineEnded = false;
                session.abandon();
                next = Prompt::Statement;
                continue;
            }
            std::cout << '\n';
            break;
        }
        next = session.enter(withoutLineEnd(line));
        std::cin.clear(); // an input statement that met the end leaves later ones free to read
    }
    std::cout.flush();
    std::cin.rdbuf(plain);
    return session.exitCode();
}

} // namespace marlun
