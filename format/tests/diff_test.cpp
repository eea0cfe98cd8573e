// The in-process unified diff: the exact form diff -u gives for the cases that have one shape
// only, and for any texts, a diff that turns the first into the second when applied.
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "format/diff.h"

namespace marlun {
namespace {

// Applies a unified diff to before, checking each context and removed line against it.
// Returns the new text, or "<mismatch ...>" where the diff does not fit.
std::string applyDiff(const std::string& before, const std::string& diff) {
    // Splits before into lines that keep their line feeds; a last line without one stays as it is,
    // so "a\nb" gives "a\n" and "b".
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < before.size();) {
        std::size_t end = before.find('\n', at);
        end = end == std::string::npos ? before.size() : end + 1;
        lines.push_back(before.substr(at, end - at));
        at = end;
    }
    // getline drops each line feed, so a diff line holds only its marker and its text.
    std::vector<std::string> diffLines;
    std::istringstream in(diff);
    for (std::string line; std::getline(in, line);) {
        diffLines.push_back(line);
    }
    std::string out;
    std::size_t next = 0; // the next line of before not yet copied
    // Starts at 2 to pass over the "---" and "+++" lines. Each pass takes one hunk, from its "@@"
    // line up to the next "@@" line or the end.
    for (std::size_t i = 2; i < diffLines.size();) {
        const std::string& header = diffLines[i++];
        // substr(4) starts just after "@@ -", so stoul reads the old start: "@@ -8,4 +8,4 @@"
        // gives 8.
        std::size_t start = std::stoul(header.substr(4));
        std::size_t comma = header.find(',');
        std::size_t space = header.find(' ', 4);
        // An old range ending in ",0", as in "@@ -0,0 +1 @@", removes nothing, and its start names
        // the line after which it inserts, so first is start itself. Otherwise start counts from 1
        // and first is start - 1.
        bool empty = comma < space && header.substr(comma + 1, space - comma - 1) == "0";
        std::size_t first = empty ? start : start - 1;
        // Copies the lines of before that lie between the previous hunk and this one unchanged.
        while (next < first) {
            out += lines[next++];
        }
        std::string* last = nullptr;
        bool lastRemoved = false;
        while (i < diffLines.size() && diffLines[i].rfind("@@", 0) != 0) {
            const std::string& line = diffLines[i++];
            if (line == "\\ No newline at end of file") {
                if (!lastRemoved && last != nullptr) {
                    last->pop_back();
                }
                continue;
            }
            // Every hunk line gets a line feed back; a marker on the next line takes it off again.
            std::string text = line.substr(1) + "\n";
            if (line[0] == ' ' || line[0] == '-') {
                // A context or removed line followed by the marker must match a last line of
                // before that has no line feed.
                bool noNewline = i < diffLines.size() && diffLines[i][0] == '\\';
                std::string expected = noNewline ? text.substr(0, text.size() - 1) : text;
                if (next >= lines.size() || lines[next] != expected) {
                    // The line number is counted from 1.
                    return "<mismatch at " + std::to_string(next + 1) + ">";
                }
                ++next;
            }
            if (line[0] == ' ' || line[0] == '+') {
                out += text;
                last = &out;
                lastRemoved = false;
            } else {
                lastRemoved = true;
            }
        }
    }
    // Copies whatever of before follows the last hunk.
    while (next < lines.size()) {
        out += lines[next++];
    }
    return out;
}

TEST(Diff, TheFormDiffGives) {
    const struct {
        const char* name;
        const char* before;
        const char* after;
        const char* diff;
    } cases[] = {
        {"equal texts", "a\nb\n", "a\nb\n", ""},
        {"a changed line", "a\nb\nc\n", "a\nB\nc\n",
         "--- x.orig\n+++ x\n@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n"},
        {"into an empty text", "", "a\n", "--- x.orig\n+++ x\n@@ -0,0 +1 @@\n+a\n"},
        {"to an empty text", "a\nb\n", "", "--- x.orig\n+++ x\n@@ -1,2 +0,0 @@\n-a\n-b\n"},
        {"a line feed added at the end", "a\nb", "a\nb\n",
         "--- x.orig\n+++ x\n@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b\n"},
        {"changes far apart make two hunks",
         "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n", "one\n2\n3\n4\n5\n6\n7\n8\n9\n10\neleven\n",
         "--- x.orig\n+++ x\n@@ -1,4 +1,4 @@\n-1\n+one\n 2\n 3\n 4\n"
         "@@ -8,4 +8,4 @@\n 8\n 9\n 10\n-11\n+eleven\n"},
        {"changes six lines apart make one", "1\n2\n3\n4\n5\n6\n7\n8\n", "one\n2\n3\n4\n5\n6\n7\neight\n",
         "--- x.orig\n+++ x\n@@ -1,8 +1,8 @@\n-1\n+one\n 2\n 3\n 4\n 5\n 6\n 7\n-8\n+eight\n"},
        {"a line removed between kept ones", "a\n\n\nb\n", "a\n\nb\n",
         "--- x.orig\n+++ x\n@@ -1,4 +1,3 @@\n a\n \n-\n b\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unifiedDiff("x.orig", "x", c.before, c.after), c.diff) << c.name;
    }
}

// Builds 2000 pairs of texts from a fixed seed, so a failing pair comes back on every run. The
// first text has 0 to 19 lines. The second is the first after 0 to 5 random edits. The words
// include an empty one, leading spaces and a tab, so blank and indented lines are covered.
TEST(Diff, AppliedItTurnsTheFirstTextIntoTheSecond) {
    std::mt19937 random(7);
    const char* words[] = {"a", "b", "", "  x", "end", "\tc"};
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::string> lines;
        for (std::size_t n = pick(20); n > 0; --n) {
            lines.push_back(words[pick(6)]);
        }
        std::vector<std::string> changed = lines;
        for (std::size_t n = pick(6); n > 0; --n) {
            // at may equal the size, which only an insert can use; erase and replace skip that
            // position.
            std::size_t at = pick(changed.size() + 1);
            switch (pick(3)) {
            case 0:
                if (at < changed.size()) {
                    changed.erase(changed.begin() + static_cast<std::ptrdiff_t>(at));
                }
                break;
            case 1:
                changed.insert(changed.begin() + static_cast<std::ptrdiff_t>(at), words[pick(6)]);
                break;
            default:
                if (at < changed.size()) {
                    changed[at] = words[pick(6)];
                }
            }
        }
        // Ends each line with a line feed and, one time in four, drops the last one. The draw is
        // made separately for each text, so the two texts can differ only in their final line
        // feed, which exercises the marker.
        auto join = [&](const std::vector<std::string>& parts) {
            std::string text;
            for (const std::string& part : parts) {
                text += part + "\n";
            }
            if (!text.empty() && pick(4) == 0) {
                text.pop_back();
            }
            return text;
        };
        std::string before = join(lines);
        std::string after = join(changed);
        // applyDiff also checks every context and removed line against before, so a hunk that
        // points at the wrong lines fails here even if it adds the right text.
        EXPECT_EQ(applyDiff(before, unifiedDiff("x.orig", "x", before, after)), after)
            << "before:\n" << before << "\nafter:\n" << after;
    }
}

// All 6000 middle lines differ, between one equal line at each end; the whole change must still
// apply exactly.
TEST(Diff, ManyDifferencesStillGiveACorrectDiff) {
    std::string before;
    std::string after;
    for (int line = 0; line < 6000; ++line) {
        before += "old " + std::to_string(line) + "\n";
        after += "new " + std::to_string(line) + "\n";
    }
    before = "same\n" + before + "same too\n";
    after = "same\n" + after + "same too\n";
    EXPECT_EQ(applyDiff(before, unifiedDiff("x.orig", "x", before, after)), after);
}

} // namespace
} // namespace marlun
