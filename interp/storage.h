// Where each name of a whole script lives while it runs: in the shared slot that dynamic scope
// gives every name, or in a register of a call's own frame, where that changes nothing any
// statement can observe. Found by one pass over the script before it is compiled.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "reader/blocks.h"
#include "reader/program.h"

namespace marlun {

class Interpreter;

/// How a name is kept.
enum class Storage : std::uint8_t {
    Shared,   // the one slot of the name, with bindings saved and restored around calls
    Constant, // written nowhere: a word that always reads as its literal meaning
    Register, // in each frame of the bodies that mention it; written before any read of it
    Literal,  // in the frame of its only body, starting every call as its literal meaning
};

/// The top level or one function body, and where it keeps its names.
struct BodyStorage {
    std::uint32_t defLine = kTopLevel; // the def line, kTopLevel for the top level
    std::uint32_t begin = 0;           // its lines [begin, end)
    std::uint32_t end = 0;
    bool ownFrame = false;               // every name it mentions is a constant or a register
    std::vector<std::uint32_t> mentions; // slots of the names and words it mentions, in order
    // Its frame: the constants and the literal registers, which start as their literal meaning,
    // then the parameters and the other registers, which are written before they are read, then
    // the partial results of expressions.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> registerOf; // (slot, register), sorted
    std::uint32_t constants = 0;
    std::uint32_t written = 0; // parameters and registers
    std::uint32_t literals = 0;
};

/// The storage of every name and body of one whole script.
struct ScriptStorage {
    std::vector<BodyStorage> bodies;                             // the top level first
    std::vector<std::pair<std::uint32_t, std::uint32_t>> bodyOf; // (def line, body), sorted
    std::vector<Storage> storage;                                // by slot
    // Registers whose value never outlives a call: every read of them anywhere follows a certain
    // write in the same call with no call in between. Where a body keeps them in the shared
    // slots, binding them once for the whole run saves a binding and its restore on every call.
    std::vector<bool> boundOnce; // by slot

    bool isBoundOnce(std::uint32_t slot) const {
        return slot < boundOnce.size() && boundOnce[slot];
    }

    std::uint32_t bodyAt(std::uint32_t defLine) const;
    Storage storageOf(std::uint32_t slot) const {
        return slot < storage.size() ? storage[slot] : Storage::Shared;
    }
};

/// Works out the storage of a whole script's names. When `enabled` is false every body keeps its
/// names in the shared slots (the constants are still found); beyond what the pass takes on in
/// linear time, every name is shared.
ScriptStorage analyseStorage(Interpreter& interpreter, const Program& program,
                             const BlockStructure& structure, bool enabled);

} // namespace marlun
