// Gathering blocks: one backward pass finds every stop; the outline walks the units it gathers.
#include "reader/blocks.h"

#include <algorithm>

namespace marlun {

BlockStructure::BlockStructure(std::vector<Statement> lineStatements)
    : statements(std::move(lineStatements)) {
    // Gathering from p stops at the first later line q whose nesting height before it equals the
    // height after p and which splits or closes. Each pass works the heights out as it goes,
    // rather than keeping one for every line.
    std::size_t count = statements.size();
    auto change = [&](std::size_t line) -> std::int64_t {
        BlockRole role = blockRole(statements[line]);
        bool opens = role == BlockRole::Opens || role == BlockRole::Matching;
        return (opens ? 1 : 0) - (role == BlockRole::Closes ? 1 : 0);
    };
    std::int64_t height = 0; // where the pass has got to
    std::int64_t low = 0;
    std::int64_t high = 0;
    std::size_t members = 0;
    for (std::size_t i = 0; i < count; ++i) {
        bool member = blockRole(statements[i]) != BlockRole::None;
        blockLines.push_back(member);
        members += member ? 1 : 0;
        height += change(i);
        low = std::min(low, height);
        high = std::max(high, height);
    }
    blockLines.shrinkToFit();
    std::vector<std::uint32_t> nextStop(static_cast<std::size_t>(high - low + 1),
                                        static_cast<std::uint32_t>(count));
    auto split = [&](std::size_t line) {
        BlockRole role = blockRole(statements[line]);
        if (role == BlockRole::Splits || role == BlockRole::Closes) {
            nextStop[static_cast<std::size_t>(height - low)] = static_cast<std::uint32_t>(line);
        }
    };
    // From the last line back: the stops of the block lines, last first.
    blockStops.reserve(members);
    for (std::size_t x = count; x > 0; --x) {
        if (x < count) {
            split(x); // height is the one before line x
        }
        std::uint32_t stop = nextStop[static_cast<std::size_t>(height - low)]; // of line x - 1
        height -= change(x - 1);
        if (blockRole(statements[x - 1]) != BlockRole::None) {
            blockStops.push_back(stop);
        }
    }
    std::reverse(blockStops.begin(), blockStops.end());
    if (count > 0) {
        split(0);
    }
    headStop = nextStop[static_cast<std::size_t>(-low)];
}

std::uint32_t BlockStructure::stopOf(std::uint32_t line) const {
    // A line that neither opens, splits nor closes stops where the nearest such line before it
    // does: the height after it is the same, and it is itself no stop.
    std::size_t rank = blockLines.countUpTo(line);
    return rank == 0 ? headStop : blockStops[rank - 1];
}

Block BlockStructure::gather(std::uint32_t opener, std::uint32_t unitEnd) const {
    std::uint32_t stop = stopOf(opener);
    if (stop >= unitEnd) {
        return {opener, opener + 1, unitEnd, unitEnd, BlockStop::EndOfProgram};
    }
    if (statements[stop] == Statement::End) {
        return {opener, opener + 1, stop, stop + 1, BlockStop::End};
    }
    return {opener, opener + 1, stop, stop, BlockStop::Split};
}

Outline buildOutline(const BlockStructure& structure) {
    Outline outline;
    std::uint32_t count = structure.size();
    outline.lineBlock.assign(count, kTopLevel);
    outline.roles.assign(count, LineRole::Skipped);
    outline.opened.assign(count, kTopLevel);
    struct Unit {
        std::uint32_t block;
        std::uint32_t begin;
        std::uint32_t end;
    };
    std::vector<Unit> pending{{kTopLevel, 0, count}};
    auto open = [&](const Unit& unit, std::uint32_t line, const Block& block) {
        auto id = static_cast<std::uint32_t>(outline.blocks.size());
        std::uint32_t depth = unit.block == kTopLevel ? 1 : outline.blocks[unit.block].depth + 1;
        outline.blocks.push_back({block, structure.statement(line), unit.block, depth});
        outline.opened[line] = id;
        if (block.stop == BlockStop::End) {
            outline.roles[block.end] = LineRole::Closer;
            outline.lineBlock[block.end] = unit.block;
        }
        pending.push_back({id, block.begin, block.end});
    };
    while (!pending.empty()) {
        Unit unit = pending.back();
        pending.pop_back();
        std::uint32_t pos = unit.begin;
        while (pos < unit.end) {
            Statement statement = structure.statement(pos);
            outline.lineBlock[pos] = unit.block;
            if (statement == Statement::If) {
                outline.roles[pos] = LineRole::Statement;
                pos = structure.gatherChain(pos, unit.end, [&](std::uint32_t line, const Block& b) {
                    if (line != pos) {
                        outline.roles[line] = LineRole::Arm;
                        outline.lineBlock[line] = unit.block;
                    }
                    open(unit, line, b);
                });
            } else if (statement == Statement::While || statement == Statement::Def) {
                outline.roles[pos] = LineRole::Statement;
                Block block = structure.gather(pos, unit.end);
                open(unit, pos, block);
                pos = block.next;
            } else {
                outline.roles[pos] =
                    runsAsStatement(statement) ? LineRole::Statement : LineRole::Skipped;
                ++pos;
            }
        }
    }
    // Blocks were opened in work-list order; number them by their opening lines instead.
    std::vector<std::uint32_t> order(outline.blocks.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return outline.blocks[a].block.opener < outline.blocks[b].block.opener;
    });
    std::vector<std::uint32_t> renumber(order.size());
    std::vector<OutlineBlock> sorted;
    sorted.reserve(order.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) {
        renumber[order[i]] = i;
        sorted.push_back(outline.blocks[order[i]]);
    }
    auto fix = [&](std::uint32_t& id) {
        if (id != kTopLevel) {
            id = renumber[id];
        }
    };
    for (OutlineBlock& block : sorted) {
        fix(block.parent);
    }
    for (std::uint32_t& id : outline.lineBlock) {
        fix(id);
    }
    for (std::uint32_t& id : outline.opened) {
        fix(id);
    }
    outline.blocks = std::move(sorted);
    return outline;
}

} // namespace marlun
