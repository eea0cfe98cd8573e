// Blocks as the statement loop gathers them, against what the indentation says was meant: missing
// and stray ends, lost elif and else arms, lines that never run, loops that never change.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "check/context.h"
#include "check/rules.h"
#include "reader/operators.h"

namespace marlun {

namespace {

struct BlockRules : RuleView {
    using RuleView::RuleView;

    void checkBlocks() {
        std::uint32_t n = a.lines;
        // Where an elif or else cut a while or def body short, and which else ended a chain.
        std::vector<std::uint32_t> cutBy(n, kNone);
        for (std::uint32_t b = 0; b < outline.blocks.size(); ++b) {
            const OutlineBlock& block = outline.blocks[b];
            if (block.block.stop == BlockStop::Split) {
                cutBy[block.block.end] = b;
            }
        }
        bool missingEnd = false;
        for (const OutlineBlock& block : outline.blocks) {
            if (block.block.stop == BlockStop::EndOfProgram) {
                missingEnd = true;
            }
        }
        // Prefix counts of lines that leave a loop (or may, through a call).
        std::vector<std::uint32_t> leaves(n + 1, 0);
        for (std::uint32_t line = 0; line < n; ++line) {
            Statement st = source.statement(line);
            bool leaving = st == Statement::Exit || st == Statement::Return ||
                           ((st == Statement::Call || st == Statement::SetCall) &&
                            a.words(line) > (st == Statement::Call ? 1u : 4u) &&
                            hasFunction(a.word(line, st == Statement::Call ? 1 : 4)));
            leaves[line + 1] = leaves[line] + (leaving ? 1 : 0);
        }

        // Ends that an earlier report already explains: that of a foreach and of a lost elif or
        // else (found as the interpreter matches ends), and that of a line skipped for its first
        // word, such as for or function (found by the indentation).
        std::vector<char> explained(n, 0);
        std::vector<std::vector<std::uint32_t>> pendingAt(n);
        std::unordered_map<std::uint32_t, std::uint32_t> pending; // by unit: openers waiting
        for (std::uint32_t line = 0; line < n; ++line) {
            Statement st = source.statement(line);
            bool lostArm =
                blockRole(st) == BlockRole::Splits && outline.roles[line] == LineRole::Skipped;
            if (st == Statement::Foreach || lostArm) {
                Block block = source.blocks().gather(line, n);
                for (int hops = 0; hops < 1000 && block.stop == BlockStop::Split &&
                                   outline.roles[block.end] == LineRole::Skipped;
                     ++hops) {
                    block = source.blocks().gather(block.end, n);
                }
                if (block.stop == BlockStop::End && outline.roles[block.end] == LineRole::Skipped) {
                    explained[block.end] = 1;
                }
            } else if ((st == Statement::None && looksLikeOpener(a.word(line, 0))) ||
                       (st == Statement::Else && a.words(line) >= 2 && a.word(line, 1) == "if")) {
                // A skipped opener, or the if of an else if: the next end of the same unit that
                // closes nothing was meant for it (for else if, after the chain's own end).
                std::uint32_t from =
                    st == Statement::Else ? source.blocks().gather(line, n).next : line + 1;
                if (from < n) {
                    pendingAt[from].push_back(outline.lineBlock[line]);
                }
            }
            for (std::uint32_t unit : pendingAt[line]) {
                ++pending[unit];
            }
            if (st == Statement::End && outline.roles[line] == LineRole::Skipped) {
                auto it = pending.find(outline.lineBlock[line]);
                if (it != pending.end() && it->second > 0) {
                    --it->second;
                    explained[line] = 1;
                }
            }
        }

        // An arm's chain starts at the if whose previous arm stopped at the arm's line.
        std::vector<std::uint32_t> closes(n, kNone);
        std::vector<std::uint32_t> chainStart(outline.blocks.size());
        std::vector<std::uint32_t> stoppedAt(n + 1, kNone); // by line: the block that stopped there
        for (std::uint32_t b = 0; b < outline.blocks.size(); ++b) {
            const OutlineBlock& block = outline.blocks[b];
            std::uint32_t opener = block.block.opener;
            chainStart[b] = opener;
            if (blockRole(block.kind) == BlockRole::Splits && stoppedAt[opener] != kNone) {
                chainStart[b] = chainStart[stoppedAt[opener]];
            }
            stoppedAt[block.block.next] = b;
            if (block.block.stop == BlockStop::End) {
                closes[block.block.end] = chainStart[b];
            }
        }
        std::uint32_t lastMisplaced = kNone;
        for (std::uint32_t line = 0; line < n; ++line) {
            Statement st = source.statement(line);
            LineRole role = outline.roles[line];
            if (st == Statement::End && role == LineRole::Skipped && !explained[line]) {
                reportStrayEnd(line, closes, lastMisplaced);
            }
            if (role == LineRole::Closer && closes[line] != kNone &&
                indent(line) != indent(closes[line])) {
                lastMisplaced = line;
            } else if (role == LineRole::Closer) {
                lastMisplaced = kNone;
            }
            if ((st == Statement::Elif || st == Statement::Else) && role == LineRole::Skipped) {
                reportLostArm(line, cutBy[line]);
            }
            if ((st == Statement::Return || st == Statement::Exit) && role == LineRole::Statement &&
                line + 1 < n && outline.lineBlock[line + 1] == outline.lineBlock[line] &&
                outline.roles[line + 1] == LineRole::Statement) {
                c.report(Code::M045, line + 1, 0,
                         "this line never runs: " + q(a.word(line, 0)) + " on line " +
                             std::to_string(lineNumber(line)) + " ends the block before it");
            }
        }
        for (std::uint32_t b = 0; b < outline.blocks.size(); ++b) {
            const OutlineBlock& block = outline.blocks[b];
            if (block.kind == Statement::While) {
                checkLoop(block, leaves);
            }
        }
        if (missingEnd) {
            reportMissingEnds();
        }
    }

    void reportStrayEnd(std::uint32_t line, const std::vector<std::uint32_t>& closes,
                        std::uint32_t misplaced) {
        if (misplaced != kNone && indent(line) == indent(closes[misplaced])) {
            std::uint32_t opener = closes[misplaced];
            c.report(Code::M041, misplaced, 0,
                     "this end closes the " + q(a.word(opener, 0)) + " of line " +
                         std::to_string(lineNumber(opener)) +
                         " early, going by the indentation; the lines after it run outside that "
                         "block and the end on line " +
                         std::to_string(lineNumber(line)) + " closes nothing");
            return;
        }
        c.report(Code::M041, line, 0,
                 "this end closes no block, so it is skipped; an earlier end may have closed a "
                 "block too early");
    }

    void reportLostArm(std::uint32_t line, std::uint32_t cutter) {
        std::string_view w = a.word(line, 0);
        if (cutter != kNone) {
            const OutlineBlock& block = outline.blocks[cutter];
            std::uint32_t opener = block.block.opener;
            if (block.kind == Statement::While || block.kind == Statement::Def) {
                c.report(Code::M042, line, 0,
                         q(w) + " at the level of the " + q(a.word(opener, 0)) + " body of line " +
                             std::to_string(lineNumber(opener)) +
                             " ends that body here; the lines after it run once as ordinary lines "
                             "and its end closes nothing. Put the " +
                             std::string(w) + " inside an if");
                return;
            }
            if (block.kind == Statement::Else) {
                c.report(Code::M042, line, 0,
                         q(w) + " after the chain's else (line " +
                             std::to_string(lineNumber(opener)) +
                             ") is skipped, and the lines after it run whatever the condition");
                return;
            }
        }
        c.report(Code::M042, line, 0,
                 q(w) + " outside an if chain is skipped, and the lines after it run as ordinary "
                        "lines");
    }

    /// while L op R where nothing in the body assigns L or R, leaves the loop or calls out.
    void checkLoop(const OutlineBlock& block, const std::vector<std::uint32_t>& leaves) {
        std::uint32_t opener = block.block.opener;
        if (a.words(opener) < 4 || findComparison(a.word(opener, 2)) == Compare::Never) {
            return;
        }
        std::uint32_t begin = block.block.begin;
        std::uint32_t end = block.block.end;
        if (leaves[end] - leaves[begin] > 0) {
            return;
        }
        std::vector<std::string_view> watched;
        for (std::size_t i : {std::size_t{1}, std::size_t{3}}) {
            std::string_view w = a.word(opener, i);
            const ScriptName* n = a.name(w);
            if (!n || isTruthWord(w)) {
                continue;
            }
            for (const std::vector<std::uint32_t>* lines : {&n->assigned, &n->changed}) {
                auto it = std::lower_bound(lines->begin(), lines->end(), begin);
                if (it != lines->end() && *it < end) {
                    return; // the body changes it
                }
            }
            watched.push_back(w);
        }
        if (watched.empty()) {
            return;
        }
        std::string names = q(watched[0]);
        if (watched.size() == 2 && watched[1] != watched[0]) {
            names += " or " + q(watched[1]);
        }
        c.report(Code::M046, opener, 1, 3,
                 "nothing in this loop changes " + names +
                     ", so the condition never changes: the loop runs never or forever");
    }

    /// Blocks that run to the end of the file: find the opener that lacks its end from the
    /// indentation, and the line before which the end most likely belongs.
    void reportMissingEnds() {
        std::uint32_t n = a.lines;
        // Match each end with the innermost open opener at its own indentation; openers indented
        // deeper than it were left without theirs. Open openers are kept by indentation too, so
        // that finding the match does not walk the stack.
        std::vector<std::uint32_t> stack;                                     // opener lines
        std::unordered_map<std::uint32_t, std::vector<std::size_t>> byIndent; // stack positions
        std::vector<std::uint32_t> lacking;
        auto popTo = [&](std::size_t size, bool lack) {
            while (stack.size() > size) {
                std::uint32_t opener = stack.back();
                byIndent[indent(opener)].pop_back();
                if (lack) {
                    lacking.push_back(opener);
                }
                stack.pop_back();
            }
        };
        for (std::uint32_t line = 0; line < n; ++line) {
            BlockRole role = blockRole(source.statement(line));
            if (role == BlockRole::Opens || role == BlockRole::Matching) {
                byIndent[indent(line)].push_back(stack.size());
                stack.push_back(line);
            } else if (role == BlockRole::Closes && !stack.empty()) {
                auto it = byIndent.find(indent(line));
                if (it == byIndent.end() || it->second.empty()) {
                    popTo(stack.size() - 1, false);
                } else {
                    std::size_t match = it->second.back();
                    popTo(match + 1, true);
                    popTo(match, false);
                }
            }
        }
        popTo(0, true);
        std::sort(lacking.begin(), lacking.end());
        if (lacking.empty()) {
            // No indentation to go by: name the outermost block that runs to the end.
            for (const OutlineBlock& block : outline.blocks) {
                if (block.block.stop == BlockStop::EndOfProgram && block.parent == kTopLevel) {
                    c.report(Code::M040, block.block.opener, 0,
                             "no end closes this " + q(a.word(block.block.opener, 0)) +
                                 ": its block runs to the end of the file");
                    return;
                }
            }
            return;
        }
        // For every line, the next line indented no deeper: where a block opened there ends.
        std::vector<std::uint32_t> nextShallower(n, kNone);
        std::vector<std::uint32_t> waiting;
        for (std::uint32_t line = 0; line < n; ++line) {
            while (!waiting.empty() && indent(line) <= indent(waiting.back())) {
                nextShallower[waiting.back()] = line;
                waiting.pop_back();
            }
            waiting.push_back(line);
        }
        for (std::uint32_t opener : lacking) {
            std::uint32_t ind = indent(opener);
            bool chain = source.statement(opener) == Statement::If;
            std::uint32_t place = nextShallower[opener];
            // The arms of an if at its own indentation belong to it.
            for (int hops = 0; chain && place != kNone && hops < 1000 && indent(place) == ind &&
                               blockRole(source.statement(place)) == BlockRole::Splits;
                 ++hops) {
                place = nextShallower[place];
            }
            std::string where =
                place == kNone ? "it most likely belongs at the end of the file"
                : place == opener + 1
                    ? "the indentation does not say where it belongs" // its body is not indented
                    : "by the indentation it most likely belongs before line " +
                          std::to_string(lineNumber(place));
            c.report(Code::M040, opener, 0,
                     "this " + q(a.word(opener, 0)) +
                         " has no end of its own, so its block takes in the lines that follow; " +
                         where);
        }
    }
};

} // namespace

void runBlocks(CheckContext& c) {
    for (std::uint32_t line = 0; line < c.a.lines; ++line) {
        if (c.source.statement(line) == Statement::Else && c.a.words(line) >= 2 &&
            c.a.word(line, 1) == "if") {
            c.report(Code::M043, line, 0, 1,
                     "'else if' is a plain else: the words after else are not read and the 'if' "
                     "opens no block; write elif",
                     "elif");
        }
    }
    BlockRules rules(c);
    rules.checkBlocks();
}

} // namespace marlun
