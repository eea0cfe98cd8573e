// Linked into every executable of a Windows build: the C runtime's standard streams carry bytes
// unchanged (no "\n" to "\r\n", no Ctrl+Z as the end of input), so the tools write the same bytes
// as on any other system. marlun itself writes through the stream handles and needs none of this.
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
