// Linked into the test tools of a Windows build: their standard streams carry bytes unchanged
// (no "\n" to "\r\n"), so their output compares byte for byte with the expected files, as the
// marlun executable's own output does.
#include <cstdio>

#include <fcntl.h>
#include <io.h>

namespace {

struct BinaryStreams {
    BinaryStreams() {
        _setmode(_fileno(stdin), _O_BINARY);
        _setmode(_fileno(stdout), _O_BINARY);
        _setmode(_fileno(stderr), _O_BINARY);
    }
};

const BinaryStreams binaryStreams; // set before main runs

} // namespace
