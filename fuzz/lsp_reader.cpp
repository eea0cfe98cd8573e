// Reads arbitrary bytes as the language server's input stream: the frames must not depend on how
// the bytes are cut into pieces, and whatever the server answers must be well framed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/server.h"
#include "lsp/transport.h"

namespace {

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

std::vector<marlun::Frame> drain(marlun::MessageReader& reader) {
    std::vector<marlun::Frame> frames;
    while (std::optional<marlun::Frame> frame = reader.next()) {
        frames.push_back(std::move(*frame));
    }
    return frames;
}

bool sameFrames(const std::vector<marlun::Frame>& a, const std::vector<marlun::Frame>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].kind != b[i].kind || a[i].text != b[i].text) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // A small limit, so that the fuzzer reaches bodies over it.
    constexpr std::size_t kLimit = 1 << 16;

    marlun::MessageReader whole(kLimit);
    whole.feed(bytes);
    std::vector<marlun::Frame> frames = drain(whole);

    // The same bytes in pieces whose sizes come from the bytes themselves.
    marlun::MessageReader pieces(kLimit);
    std::vector<marlun::Frame> again;
    std::vector<std::vector<marlun::Frame>> batches;
    for (std::size_t at = 0; at < size;) {
        std::size_t piece = 1 + static_cast<unsigned char>(bytes[at]) % 23;
        pieces.feed(bytes.substr(at, piece));
        at += piece;
        std::vector<marlun::Frame> batch = drain(pieces);
        again.insert(again.end(), batch.begin(), batch.end());
        batches.push_back(std::move(batch));
    }
    check(sameFrames(frames, again));
    check(whole.pending() == pieces.pending());

    // The server, given the frames as they came, answers with messages a reader takes back whole.
    marlun::Server server;
    for (const std::vector<marlun::Frame>& batch : batches) {
        server.receive(batch);
        server.idle();
        for (const std::string& message : server.takeOutput()) {
            marlun::MessageReader reader;
            reader.feed(message);
            std::vector<marlun::Frame> back = drain(reader);
            check(back.size() == 1 && back[0].kind == marlun::Frame::Kind::Message &&
                  !reader.pending());
        }
        if (server.exited()) {
            break;
        }
    }
    return 0;
}
