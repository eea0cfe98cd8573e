// The contract every marlun executable keeps.
#include "host/tool.h"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <new>
#include <stdexcept>
#include <streambuf>

#include "host/platform.h"

namespace marlun {

namespace {

// Standard output, buffered; after the first failed write every write fails, and error() tells
// which error it was. The buffer is static: nothing is allocated to report running out of memory.
class WatchedOutput : public std::streambuf {
  public:
    WatchedOutput() { setp(storage, storage + sizeof storage); }
    int error() const { return failure; }
    bool drain() {
        if (failure == 0 && pptr() > pbase()) {
            failure = platform::writeAll(platform::Stream::Output, pbase(),
                                         static_cast<std::size_t>(pptr() - pbase()));
        }
        setp(storage, storage + sizeof storage);
        return failure == 0;
    }

  protected:
    int_type overflow(int_type c) override {
        if (!drain()) {
            return traits_type::eof();
        }
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* bytes, std::streamsize count) override {
        if (count > epptr() - pptr()) {
            // Larger than what is left: what is held first, then the bytes themselves.
            if (!drain()) {
                return 0;
            }
            if (count >= static_cast<std::streamsize>(sizeof storage)) {
                failure = platform::writeAll(platform::Stream::Output, bytes,
                                             static_cast<std::size_t>(count));
                return failure == 0 ? count : 0;
            }
        }
        traits_type::copy(pptr(), bytes, static_cast<std::size_t>(count));
        pbump(static_cast<int>(count));
        return count;
    }
    int sync() override { return drain() ? 0 : -1; }

  private:
    char storage[1 << 16];
    int failure = 0;
};

WatchedOutput watched;
std::string_view currentName = "marlun";

void say(std::string_view text) {
    platform::writeAll(platform::Stream::Error, text.data(), text.size());
}

void sayLine(std::string_view a, std::string_view b = {}, std::string_view c = {}) {
    say(currentName);
    say(": ");
    say(a);
    say(b);
    say(c);
    say("\n");
}

} // namespace

bool toolOutputHealthy() {
    std::cout.flush();
    return watched.error() == 0;
}

int reportWriteError(int error) {
    sayLine("write error: ", platform::errorText(error));
    return kToolWriteError;
}

std::string systemReason(int error) {
    return platform::errorText(error);
}

std::string_view toolName() {
    return currentName;
}

// The last resort: an exception that cannot be caught where it is thrown (from a destructor,
// from another thread) still ends the tool under its contract, not by an abort.
[[noreturn]] static void onTerminate() {
    bool outOfMemory = false;
    const char* what = nullptr;
    if (std::exception_ptr pending = std::current_exception()) {
        try {
            std::rethrow_exception(pending);
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
        } catch (const std::length_error&) {
            outOfMemory = true;
        } catch (const std::exception& error) {
            what = error.what();
        } catch (...) {
        }
    }
    watched.drain();
    if (outOfMemory) {
        sayLine("out of memory");
        std::_Exit(kToolOutOfMemory);
    }
    sayLine("internal error", what != nullptr ? ": " : "", what != nullptr ? what : "");
    std::_Exit(kToolInternalError);
}

int runTool(std::string_view name, int argc, char** argv, int (*body)(int, char**)) {
    currentName = name;
    std::set_terminate(onTerminate);
    std::streambuf* original = nullptr;
    int code = 0;
    bool outOfMemory = false;
    try {
        platform::capMemory();
        platform::ignoreBrokenPipe(); // a closed output pipe is a write error, reported below
        // The standard streams get buffers of their own (reading standard input in blocks);
        // done first, as it replaces the buffer of std::cout.
        std::ios::sync_with_stdio(false);
        original = std::cout.rdbuf(&watched);
        code = body(argc, argv);
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    } catch (const std::length_error&) {
        outOfMemory = true; // a size beyond what a container can hold
    } catch (const std::exception& error) {
        std::cout.flush();
        sayLine("internal error: ", error.what());
        code = kToolInternalError;
    } catch (...) {
        std::cout.flush();
        sayLine("internal error");
        code = kToolInternalError;
    }
    std::cout.clear();
    std::cout.flush(); // what was written before memory ran out still goes out
    if (original != nullptr) {
        std::cout.rdbuf(original);
    }
    if (outOfMemory) {
        sayLine("out of memory");
        return kToolOutOfMemory;
    }
    if (int error = watched.error(); error != 0) {
        sayLine("write error: ", platform::errorText(error));
        return kToolWriteError;
    }
    return code;
}

} // namespace marlun
