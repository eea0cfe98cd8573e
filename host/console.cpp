// Stream buffers over the standard streams.
#include "host/console.h"

namespace marlun {

// End-of-file is not written and counts as success; any other byte goes through xsputn, so it
// keeps the first error.
ConsoleOutput::int_type ConsoleOutput::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::not_eof(c);
    }
    char byte = traits_type::to_char_type(c);
    return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
}

// Once an error is recorded, nothing more is written, and returning 0 tells the stream the write
// failed.
std::streamsize ConsoleOutput::xsputn(const char* bytes, std::streamsize count) {
    if (failure != 0) {
        return 0;
    }
    failure = platform::writeAll(stream, bytes, static_cast<std::size_t>(count));
    return failure == 0 ? count : 0;
}

ConsoleInput::int_type ConsoleInput::underflow() {
    if (gptr() < egptr()) {
        return traits_type::to_int_type(*gptr());
    }
    if (!block) {
        block = std::make_unique<char[]>(kBlock);
    }
    // End of input, a read error and a stop signal (readSome at most 0) all end the input.
    long got = platform::readSome(block.get(), kBlock, stop);
    if (got <= 0) {
        return traits_type::eof();
    }
    setg(block.get(), block.get(), block.get() + got);
    return traits_type::to_int_type(*gptr());
}

} // namespace marlun
