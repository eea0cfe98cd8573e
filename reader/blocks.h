// Block structure: where gathering a block stops, and the outline of a whole program as the
// statement loop meets its lines.
#pragma once

#include <cstdint>
#include <vector>

#include "reader/line_set.h"
#include "reader/statements.h"

namespace marlun {

/// How gathering a block stopped.
enum class BlockStop : std::uint8_t {
    End,          // at the end that closes it, which is consumed
    Split,        // at an elif or else of its own level, which is not consumed
    EndOfProgram, // at the end of the unit holding it: no end came
};

/// A gathered block: the lines [begin, end) after its opening line, and where the line index
/// stands once it is gathered.
struct Block {
    std::uint32_t opener;
    std::uint32_t begin;
    std::uint32_t end;
    std::uint32_t next;
    BlockStop stop;
};

/// The nesting of a program's lines, worked out once in linear time: for every line, where a
/// block opened at it stops. Gathering is then a lookup, however deep blocks nest.
class BlockStructure {
  public:
    BlockStructure() = default;
    /// From the statement of every line of a program.
    explicit BlockStructure(std::vector<Statement> lineStatements);

    std::uint32_t size() const { return static_cast<std::uint32_t>(statements.size()); }
    Statement statement(std::uint32_t line) const { return statements[line]; }

    /// Gathers the block opened at line `opener` inside a unit (the whole program, or a block)
    /// that ends before line `unitEnd`: the lines after the opener up to its matching end, or up
    /// to an elif or else of its own level, or to the unit's end. Nested blocks, their openers,
    /// elif, else and end lines included, belong to it whole.
    Block gather(std::uint32_t opener, std::uint32_t unitEnd) const;

    /// Walks the if chain opened at `opener`: calls onArm(line, block) for the if line and for
    /// every elif and else that continues the chain, also one standing right after an end; the
    /// chain ends after its else. Returns where the line index stands after the chain.
    template <class OnArm>
    std::uint32_t gatherChain(std::uint32_t opener, std::uint32_t unitEnd, OnArm&& onArm) const {
        Block block = gather(opener, unitEnd);
        onArm(opener, block);
        std::uint32_t pos = block.next;
        while (pos < unitEnd && blockRole(statements[pos]) == BlockRole::Splits) {
            bool isElse = statements[pos] == Statement::Else;
            block = gather(pos, unitEnd);
            onArm(pos, block);
            pos = block.next;
            if (isElse) {
                break;
            }
        }
        return pos;
    }

  private:
    // Where a block opened at `line` stops in the program.
    std::uint32_t stopOf(std::uint32_t line) const;

    std::vector<Statement> statements;
    // The stops are kept for the lines that open, split or close only.
    LineSet blockLines;
    std::vector<std::uint32_t> blockStops; // by block line
    std::uint32_t headStop = 0;            // of the lines before the first block line
};

inline constexpr std::uint32_t kTopLevel = UINT32_MAX;

/// How the statement loop meets a line.
enum class LineRole : std::uint8_t {
    Statement, // runs as a statement (block openers included)
    Arm,       // an elif or else that an if chain takes in
    Closer,    // an end that closes a block
    Skipped,   // passed over: no keyword, foreach, or an end, elif or else no block took in
};

/// One block of the outline.
struct OutlineBlock {
    Block block;
    Statement kind;       // the statement of its opening line: If, Elif, Else, While or Def
    std::uint32_t parent; // the block holding its opening line, or kTopLevel
    std::uint32_t depth;  // 1 for a block opened at the top level
};

/// Every block of a program as the statement loop would gather it if it met every line, with the
/// role of every line. Built without recursion.
struct Outline {
    std::vector<OutlineBlock> blocks;     // in the order of their opening lines
    std::vector<std::uint32_t> lineBlock; // by line: the innermost block holding it, or kTopLevel
    std::vector<LineRole> roles;          // by line
    std::vector<std::uint32_t> opened;    // by line: the block an opener or arm opens, or kTopLevel

    /// Nesting depth of a line: 0 at the top level.
    std::uint32_t depth(std::uint32_t line) const {
        return lineBlock[line] == kTopLevel ? 0 : blocks[lineBlock[line]].depth;
    }
};

Outline buildOutline(const BlockStructure& structure);

} // namespace marlun
