// Splitting a script into lines and its lines into tokens.
#include "reader/lexer.h"
#include "reader/program.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#define MARLUN_CAN_RELEASE_PAGES 1
#else
#define MARLUN_CAN_RELEASE_PAGES 0
#endif

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace marlun {

// Appends one record to records: the word bytes, then each word's end counted from the record's
// start, then a mark byte. Columns, when asked for, get a begin and an end per word.
void Program::appendSourceLine(std::string_view source, std::uint32_t number,
                               std::vector<std::uint32_t>* columns) {
    std::size_t start = records.size();
    std::size_t columnsBefore = columns != nullptr ? columns->size() : 0;
    auto addColumns = [&](std::uint32_t begin, std::uint32_t end) {
        if (columns != nullptr) {
            columns->push_back(begin);
            columns->push_back(end);
        }
    };
    try {
        // Short lines keep their ends in single bytes; tail has one slot per end plus one for the
        // mark.
        if (source.size() <= kShortLine) {
            unsigned char tail[kShortLine + 1]; // the ends, then room for the mark
            std::size_t count = 0;
            scanLine(source, records,
                     [&](std::size_t textEnd, std::uint32_t begin, std::uint32_t end) {
                         tail[count++] = static_cast<unsigned char>(textEnd - start);
                         addColumns(begin, end);
                     });
            // A line with no words leaves records unchanged and adds no program line. SourceFile
            // relies on this to tell which lines have words.
            if (count > 0) {
                closeShortLine(start, tail, count, number);
            }
            return;
        }
        std::vector<std::uint32_t> ends;
        scanLine(source, records, [&](std::size_t textEnd, std::uint32_t begin, std::uint32_t end) {
            ends.push_back(static_cast<std::uint32_t>(textEnd - start));
            addColumns(begin, end);
        });
        if (!ends.empty()) {
            closeLongLine(start, ends, number);
        }
    } catch (...) {
        records.resize(start);
        if (columns != nullptr) {
            columns->resize(columnsBefore);
        }
        throw;
    }
}

void Program::appendLine(const TokenLine& tokens) {
    if (tokens.empty()) {
        return;
    }
    std::size_t start = records.size();
    try {
        std::vector<std::uint32_t> ends;
        ends.reserve(tokens.size());
        for (const std::string& token : tokens) {
            records += token;
            ends.push_back(static_cast<std::uint32_t>(records.size() - start));
        }
        // The byte form is taken only when the word count fits and the last end, which is the
        // largest, fits.
        if (tokens.size() <= kShortLine && ends.back() <= kShortLine) {
            unsigned char shortEnds[kShortLine + 1];
            for (std::size_t i = 0; i < ends.size(); ++i) {
                shortEnds[i] = static_cast<unsigned char>(ends[i]);
            }
            closeShortLine(start, shortEnds, ends.size(), 0);
        } else {
            closeLongLine(start, ends, 0);
        }
    } catch (...) {
        records.resize(start);
        throw;
    }
}

void Program::closeShortLine(std::size_t start, unsigned char* tail, std::size_t count,
                             std::uint32_t number) {
    // Too many words for a short mark, so the ends are widened into the uint32 form.
    if (count > kShortCount) {
        closeLongLine(start, std::vector<std::uint32_t>(tail, tail + count), number);
        return;
    }
    unsigned char mark = static_cast<unsigned char>(count);
    std::size_t first = tail[0];
    // tail[0] is the first word's end, which is also its length.
    Statement keyword = keywordStatement(std::string_view(records).substr(start, first));
    if (keyword != Statement::None) {
        // A keyword's bytes are dropped and the later ends shift down, and the freed last slot
        // holds the statement. For "print x", "printx" with ends {5,6} becomes "x" with {1, Print}
        // and mark 2 | kKeywordFirst.
        records.erase(start, first);
        for (std::size_t i = 1; i < count; ++i) {
            tail[i - 1] = static_cast<unsigned char>(tail[i] - first);
        }
        tail[count - 1] = static_cast<unsigned char>(keyword);
        mark |= kKeywordFirst;
    }
    tail[count] = mark;
    records.append(reinterpret_cast<const char*>(tail), count + 1);
    addLine(number);
}

void Program::closeLongLine(std::size_t start, const std::vector<std::uint32_t>& ends,
                            std::uint32_t number) {
    // Ends and the count must fit in uint32 before any bytes are written.
    if (records.size() - start > UINT32_MAX || ends.size() > UINT32_MAX) {
        throw std::length_error("script too large");
    }
    auto count = static_cast<std::uint32_t>(ends.size());
    // Ends go in as raw uint32 bytes in host order, followed by the count and the kLongLine mark
    // byte.
    records.append(reinterpret_cast<const char*>(ends.data()), ends.size() * sizeof(std::uint32_t));
    records.append(reinterpret_cast<const char*>(&count), sizeof count);
    records.push_back(static_cast<char>(kLongLine));
    addLine(number);
}

void Program::addLine(std::uint32_t number) {
    // A line is located by the position of its record's last byte, its mark.
    std::size_t mark = records.size() - 1;
    if (mark > UINT32_MAX) {
        throw std::length_error("script too large");
    }
    auto offset = static_cast<std::uint32_t>(number - lineMarks.size());
    bool startsRun = runOffsets.empty() || offset != runOffsets.back();
    std::size_t runs = runOffsets.size();
    runStarts.push_back(startsRun);
    try {
        if (startsRun) {
            runOffsets.push_back(offset);
        }
        lineMarks.push_back(static_cast<std::uint32_t>(mark));
    } catch (...) {
        runStarts.pop_back();
        runOffsets.resize(runs);
        throw;
    }
}

void LineMarks::push_back(std::uint32_t mark) {
    std::size_t line = offsets.size();
    // Each group of kGroupLines lines stores one full mark; the others store a 16-bit distance
    // from it.
    bool opensGroup = line % kGroupLines == 0;
    if (opensGroup) {
        groupBases.push_back(mark);
    }
    try {
        std::uint32_t offset = mark - groupBases.back();
        if (offset < kFar) {
            offsets.push_back(static_cast<std::uint16_t>(offset));
            return;
        }
        // Distances of kFar or more go to far with kFar as the placeholder. Lines arrive in order,
        // so far stays sorted by line for farMark's binary search.
        far.push_back(Far{static_cast<std::uint32_t>(line), mark});
        try {
            offsets.push_back(kFar);
        } catch (...) {
            far.pop_back();
            throw;
        }
    } catch (...) {
        if (opensGroup) {
            groupBases.pop_back();
        }
        throw;
    }
}

std::uint32_t LineMarks::farMark(std::size_t line) const {
    auto at = std::lower_bound(far.begin(), far.end(), line,
                               [](const Far& entry, std::size_t l) { return entry.line < l; });
    // Only valid for a line whose offset is kFar, because that line has an entry in far.
    return at->mark;
}

void LineMarks::shrinkToFit() {
    groupBases.shrink_to_fit();
    offsets.shrink_to_fit();
    far.shrink_to_fit();
}

void Program::shrinkToFit() {
    records.shrink_to_fit();
    lineMarks.shrinkToFit();
    runStarts.shrinkToFit();
    runOffsets.shrink_to_fit();
}

namespace {

// Gives the whole pages within [begin, begin + bytes) back to the system, where it can; they read
// as zeros after.
void releasePages(const void* begin, std::size_t bytes) {
#if MARLUN_CAN_RELEASE_PAGES
    static const auto kPage = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    auto first = reinterpret_cast<std::uintptr_t>(begin);
    // The start is rounded up and the end rounded down, so only whole pages go. With 4096-byte
    // pages, begin 5000 and 10000 bytes give 8192 to 12288: one page.
    std::uintptr_t from = (first + kPage - 1) / kPage * kPage;
    std::uintptr_t to = (first + bytes) / kPage * kPage;
    if (from < to) {
        madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
    }
#else
    (void)begin;
    (void)bytes;
#endif
}

} // namespace

void LineMarks::releaseBefore(std::size_t line) {
    releasePages(offsets.data(), std::min(line, offsets.size()) * sizeof offsets[0]);
}

void Program::releaseBefore(std::size_t line) {
    if (line == 0 || line > size()) {
        return;
    }
    // The mark of line - 1 plus one is where line's record begins.
    releasePages(records.data(), lineMarks[line - 1] + 1); // up to where the record of `line` begins
    // Offsets stop before line - 1, because that line's mark is still needed to find where line's
    // record begins.
    lineMarks.releaseBefore(line - 1);
    releasedLines = std::max(releasedLines, line);
}

TokenLine Program::line(std::size_t index) const {
    TokenLine tokens;
    for (std::size_t i = 0; i < lineSize(index); ++i) {
        tokens.emplace_back(token(index, i));
    }
    return tokens;
}

std::vector<std::string_view> splitSourceLines(std::string_view text) {
    std::vector<std::string_view> lines;
    forEachSourceLine(text, [&](std::string_view line) { lines.push_back(line); });
    return lines;
}

Statement statementOf(const Program& program, std::size_t line) {
    std::size_t words = program.lineSize(line);
    std::string_view fourth = words > 3 ? program.token(line, 3) : std::string_view{};
    const unsigned char* mark = program.markOf(line);
    // Long lines keep their first word as text, so it is looked up here.
    if (*mark == Program::kLongLine) {
        return lineStatement(program.token(line, 0), words, fourth);
    }
    // A short line's first word was looked up as it was appended.
    Statement keyword =
        (*mark & Program::kKeywordFirst) != 0 ? static_cast<Statement>(mark[-1]) : Statement::None;
    return lineStatement(keyword, words, fourth);
}

} // namespace marlun
