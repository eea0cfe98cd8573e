// Unit tests of the language server's positions and framing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lsp/text.h"
#include "lsp/transport.h"

namespace marlun {
namespace {

TEST(LspText, ColumnsInEveryEncoding) {
    // "aé😀b": bytes 1+2+4+1, UTF-16 units 1+1+2+1, code points 4.
    const std::string line = "a\xC3\xA9\xF0\x9F\x98\x80"
                             "b";
    const struct {
        PositionEncoding encoding;
        std::size_t units;
        std::size_t byte;
    } cases[] = {
        {PositionEncoding::Utf16, 0, 0},  {PositionEncoding::Utf16, 2, 3},
        {PositionEncoding::Utf16, 3, 3}, // inside the surrogate pair: the start of the character
        {PositionEncoding::Utf16, 4, 7},  {PositionEncoding::Utf16, 5, 8},
        {PositionEncoding::Utf16, 99, 8}, {PositionEncoding::Utf32, 3, 7},
        {PositionEncoding::Utf8, 3, 3}, // UTF-8 columns are bytes
        {PositionEncoding::Utf8, 2, 1}, // ... and inside a character give its start
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.units);
        EXPECT_EQ(byteColumn(line, c.units, c.encoding), c.byte);
    }
    EXPECT_EQ(countUnits(line, PositionEncoding::Utf16), 5u);
    EXPECT_EQ(countUnits(line, PositionEncoding::Utf32), 4u);
    // Bytes of no well-formed sequence count one each: a lone lead, a cut one, a stray tail.
    EXPECT_EQ(countUnits("\xC3"
                         "a\xF0\x9F\x98"
                         "a\x80",
                         PositionEncoding::Utf16),
              7u);
}

// Positions of every offset, line ends of every kind, agree with a document read afresh after
// edits that split and join CR LF pairs and multi-byte characters.
TEST(LspText, EditsKeepTheLinesOfAFreshRead) {
    TextDocument document("one\r\ntwo\rthree\n\xC3\xA9nd");
    const struct {
        std::size_t begin, end;
        std::string with;
    } edits[] = {
        {4, 4, "x"},      // between CR and LF: two line ends
        {4, 5, ""},       // joined again
        {8, 8, "\n"},     // CR then LF: one line end
        {0, 0, "\r"},     // a lone CR at the start
        {1, 6, "\n\n\r"}, // across lines
        {99, 99, "\r"},   // a lone CR at the end
        {99, 99, "\nz"},  // which the next edit pairs with an LF
        {2, 9, ""},       // lines after the edit move back
        {0, 99, "fresh"}, // the whole text
    };
    for (const auto& e : edits) {
        document.replace(e.begin, e.end, e.with);
        TextDocument fresh(document.text());
        ASSERT_EQ(document.lineCount(), fresh.lineCount()) << document.text();
        for (std::size_t at = 0; at <= document.text().size(); ++at) {
            Position p = document.positionAt(at, PositionEncoding::Utf16);
            Position q = fresh.positionAt(at, PositionEncoding::Utf16);
            ASSERT_EQ(p.line, q.line) << at;
            ASSERT_EQ(p.character, q.character) << at;
        }
    }
    TextDocument crlf("a\r\nb");
    EXPECT_EQ(crlf.lineText(0), "a");
    EXPECT_EQ(crlf.positionAt(2, PositionEncoding::Utf16).character, 1u); // inside the line end
    EXPECT_EQ(crlf.offsetAt({1, 0}, PositionEncoding::Utf16), 3u);
    EXPECT_EQ(crlf.offsetAt({7, 0}, PositionEncoding::Utf16), 4u); // past the last line: the end
}

std::vector<Frame> readAll(const std::string& stream, std::size_t piece) {
    MessageReader reader(100);
    std::vector<Frame> frames;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        reader.feed(std::string_view(stream).substr(at, piece));
        while (std::optional<Frame> frame = reader.next()) {
            frames.push_back(*frame);
        }
    }
    return frames;
}

TEST(LspTransport, FramesWhateverThePieces) {
    const std::string stream =
        frameMessage("{}") +
        "Content-Type: x\r\ncontent-length:  3 \r\n\r\n[1]" // any case, spaces
        "junk" +
        frameMessage("{\"a\":1}") +                             // bytes before
        "Content-Length: 5x\r\n\r\n" +                          // no length
        "Content-Length: 150\r\n\r\n" + std::string(150, '.') + // too long
        frameMessage("\"\xC3\xA9\"") + "Content-Length: 9\r\n\r\n[1";
    const std::vector<std::pair<Frame::Kind, std::string>> expected = {
        {Frame::Kind::Message, "{}"},           {Frame::Kind::Message, "[1]"},
        {Frame::Kind::Malformed, ""},           {Frame::Kind::Message, "{\"a\":1}"},
        {Frame::Kind::Malformed, ""},           {Frame::Kind::Malformed, ""},
        {Frame::Kind::Message, "\"\xC3\xA9\""},
    };
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{7}, stream.size()}) {
        SCOPED_TRACE(piece);
        std::vector<Frame> frames = readAll(stream, piece);
        ASSERT_EQ(frames.size(), expected.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].kind, expected[i].first) << i;
            if (expected[i].first == Frame::Kind::Message) {
                EXPECT_EQ(frames[i].text, expected[i].second) << i;
            }
        }
    }
}

TEST(LspTransport, LongJunkWithoutHeaderIsDroppedAndReadingResumes) {
    MessageReader reader;
    reader.feed(std::string(100000, 'x'));
    reader.feed(frameMessage("{}"));
    std::vector<Frame> frames;
    while (std::optional<Frame> frame = reader.next()) {
        frames.push_back(*frame);
    }
    ASSERT_GE(frames.size(), 2u);
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
        EXPECT_EQ(frames[i].kind, Frame::Kind::Malformed);
    }
    EXPECT_EQ(frames.back().kind, Frame::Kind::Message);
    EXPECT_EQ(frames.back().text, "{}");
    EXPECT_FALSE(reader.pending());
}

} // namespace
} // namespace marlun
