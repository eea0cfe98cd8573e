// The unified diff: the texts split into lines (each with its line feed, so that a last line
// without one differs from the same line with one), the common start and end set aside, the
// shortest edit script of the middle found by Myers' O(ND) comparison, and the changes printed as
// hunks with their context.
#include "format/diff.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace marlun {

namespace {

constexpr std::size_t kContext = 3;
// Beyond this many differing lines the comparison, which keeps 2d+1 entries for its step d (4
// million in all at 2000), would take too long and too much memory: the middle becomes one
// change instead.
constexpr std::ptrdiff_t kMostDifferences = 2000;

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(0, length));
        text.remove_prefix(length);
    }
    return lines;
}

// For each line of a and of b, whether the edit script removes (a) or adds (b) it.
struct Changes {
    std::vector<bool> removed;
    std::vector<bool> added;
};

// Marks the lines of a[aStart, aEnd) and b[bStart, bEnd) that a shortest edit script changes.
void compare(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b,
             std::ptrdiff_t aStart, std::ptrdiff_t aEnd, std::ptrdiff_t bStart, std::ptrdiff_t bEnd,
             Changes& changes) {
    const std::ptrdiff_t n = aEnd - aStart;
    const std::ptrdiff_t m = bEnd - bStart;
    const std::ptrdiff_t most = std::min(n + m, kMostDifferences);
    const std::ptrdiff_t offset = most + 1;
    // v[k + offset]: the furthest x reached on diagonal k (x - y = k) with the current number of
    // differences; trace keeps v[-d..d] as it was before step d, from trace[d * d], to walk the
    // path back.
    std::vector<std::ptrdiff_t> v(static_cast<std::size_t>(2 * most + 3), 0);
    std::vector<std::ptrdiff_t> trace;
    std::ptrdiff_t found = -1;
    for (std::ptrdiff_t d = 0; d <= most && found < 0; ++d) {
        trace.insert(trace.end(), v.begin() + (offset - d), v.begin() + (offset + d + 1));
        for (std::ptrdiff_t k = -d; k <= d; k += 2) {
            std::ptrdiff_t x = 0;
            if (k == -d || (k != d && v[k - 1 + offset] < v[k + 1 + offset])) {
                x = v[k + 1 + offset]; // down: a line of b added
            } else {
                x = v[k - 1 + offset] + 1; // right: a line of a removed
            }
            std::ptrdiff_t y = x - k;
            while (x < n && y < m && a[aStart + x] == b[bStart + y]) {
                ++x;
                ++y;
            }
            v[k + offset] = x;
            if (x >= n && y >= m) {
                found = d;
                break;
            }
        }
    }
    if (found < 0) {
        for (std::ptrdiff_t i = aStart; i < aEnd; ++i) {
            changes.removed[i] = true;
        }
        for (std::ptrdiff_t j = bStart; j < bEnd; ++j) {
            changes.added[j] = true;
        }
        return;
    }
    // Back from (n, m): each step came from the diagonal the forward pass chose.
    std::ptrdiff_t x = n;
    std::ptrdiff_t y = m;
    for (std::ptrdiff_t d = found; d > 0; --d) {
        const std::ptrdiff_t* before = trace.data() + d * d + d; // before[k] for k in -d..d
        std::ptrdiff_t k = x - y;
        bool down = k == -d || (k != d && before[k - 1] < before[k + 1]);
        std::ptrdiff_t previousK = down ? k + 1 : k - 1;
        std::ptrdiff_t previousX = before[previousK];
        std::ptrdiff_t previousY = previousX - previousK;
        if (down) {
            changes.added[bStart + previousY] = true;
        } else {
            changes.removed[aStart + previousX] = true;
        }
        x = previousX;
        y = previousY;
    }
}

void appendRange(std::string& out, std::size_t start, std::size_t count) {
    // An empty range names the line before it, as diff does.
    out += std::to_string(count == 0 ? start : start + 1);
    if (count != 1) {
        out += ',';
        out += std::to_string(count);
    }
}

void appendLine(std::string& out, char mark, std::string_view line) {
    out += mark;
    out += line;
    if (line.empty() || line.back() != '\n') {
        out += "\n\\ No newline at end of file\n";
    }
}

} // namespace

std::string unifiedDiff(std::string_view oldLabel, std::string_view newLabel,
                        std::string_view before, std::string_view after) {
    if (before == after) {
        return "";
    }
    std::vector<std::string_view> a = splitLines(before);
    std::vector<std::string_view> b = splitLines(after);
    std::size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head]) {
        ++head;
    }
    std::size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head &&
           a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) {
        ++tail;
    }
    Changes changes{std::vector<bool>(a.size(), false), std::vector<bool>(b.size(), false)};
    compare(a, b, static_cast<std::ptrdiff_t>(head), static_cast<std::ptrdiff_t>(a.size() - tail),
            static_cast<std::ptrdiff_t>(head), static_cast<std::ptrdiff_t>(b.size() - tail),
            changes);

    std::string out;
    out += "--- ";
    out += oldLabel;
    out += "\n+++ ";
    out += newLabel;
    out += '\n';
    // Walk both texts together; a hunk runs from kContext lines before a change to kContext
    // lines after the last change that lies at most 2 * kContext unchanged lines from the next.
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() || j < b.size()) {
        if ((i < a.size() && changes.removed[i]) || (j < b.size() && changes.added[j])) {
            std::size_t back = std::min({kContext, i, j});
            std::size_t hunkI = i - back;
            std::size_t hunkJ = j - back;
            std::size_t endI = i;
            std::size_t endJ = j;
            // Find where the hunk ends: after a run of more than 2 * kContext unchanged lines,
            // or at the end of both texts.
            std::size_t scanI = i;
            std::size_t scanJ = j;
            while (scanI < a.size() || scanJ < b.size()) {
                if ((scanI < a.size() && changes.removed[scanI]) ||
                    (scanJ < b.size() && changes.added[scanJ])) {
                    while (scanI < a.size() && changes.removed[scanI]) {
                        ++scanI;
                    }
                    while (scanJ < b.size() && changes.added[scanJ]) {
                        ++scanJ;
                    }
                    endI = scanI;
                    endJ = scanJ;
                    continue;
                }
                std::size_t same = 0;
                while (scanI + same < a.size() && scanJ + same < b.size() &&
                       !changes.removed[scanI + same] && !changes.added[scanJ + same] &&
                       same <= 2 * kContext) {
                    ++same;
                }
                bool changeFollows = (scanI + same < a.size() && changes.removed[scanI + same]) ||
                                     (scanJ + same < b.size() && changes.added[scanJ + same]);
                if (same > 2 * kContext || !changeFollows) {
                    break;
                }
                scanI += same;
                scanJ += same;
            }
            std::size_t trailing = std::min({kContext, a.size() - endI, b.size() - endJ});
            endI += trailing;
            endJ += trailing;
            out += "@@ -";
            appendRange(out, hunkI, endI - hunkI);
            out += " +";
            appendRange(out, hunkJ, endJ - hunkJ);
            out += " @@\n";
            std::size_t x = hunkI;
            std::size_t y = hunkJ;
            while (x < endI || y < endJ) {
                if (x < endI && changes.removed[x]) {
                    appendLine(out, '-', a[x++]);
                } else if (y < endJ && changes.added[y]) {
                    appendLine(out, '+', b[y++]);
                } else {
                    appendLine(out, ' ', a[x]);
                    ++x;
                    ++y;
                }
            }
            i = endI;
            j = endJ;
        } else {
            ++i;
            ++j;
        }
    }
    return out;
}

} // namespace marlun
