// What the checker works out about the flow of a script: where each name is read, the bodies of
// its functions walked as their statements run (if chains, loops, return, exit), and a summary of
// every function computed over the call graph with a work list, never by recursion, so that a
// script of any size or depth of calls is handled in time linear in its length.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "check/analysis.h"

namespace marlun {

class CheckContext;

/// A set of numbers given as closed or open intervals, for the values that a comparison with a
/// number lets through.
struct NumberSet {
    struct Interval {
        double low;
        bool lowOpen;
        double high;
        bool highOpen;
    };
    std::vector<Interval> parts; // merged and sorted by add

    void add(const NumberSet& other);
    bool covers(const NumberSet& other) const;
    bool all() const;
};

/// The numbers x for which `x cmp number` holds, or false when cmp is no comparison.
bool comparisonSet(std::string_view cmp, double number, NumberSet& out);
/// The operator with its sides swapped: 5 < x is x > 5.
std::string_view flipComparison(std::string_view cmp);
/// The number a word reads as, when it is a number word.
bool numberValue(std::string_view word, double& value);
/// The text form of a number, as print shows it.
std::string numberText(double value);

struct FunctionFacts {
    std::uint32_t block;   // the def block
    std::string_view name; // the function's name
    std::vector<std::string_view> params;
    std::vector<std::uint32_t> calls; // lines of its own body that call a defined function
    std::uint32_t exitLine = kNone;   // an exit outside its own loops, or in a function it
                                      // calls outside them: it ends the caller's loop or script
    bool everyPathReturns = false;    // no path falls off the end of the body
    std::uint32_t recursesAt = kNone; // every path reaches this call of itself first
    // Names it or a function it calls writes without reading first (its own temporaries), with
    // the line that writes them; parameters are its own. Capped: `many` when it holds more.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> fresh; // (name id, line)
    bool many = false;
};

class FlowModel {
  public:
    explicit FlowModel(CheckContext& c);

    std::vector<std::vector<std::uint32_t>> reads;    // by name id: the lines that read it
    std::vector<FunctionFacts> functions;             // in the order of their def lines
    std::vector<std::vector<std::uint32_t>> ownLines; // by function: its body's own lines
    std::vector<std::uint32_t> factsOfBlock;          // by block: its entry in functions, or kNone
    std::vector<char> inOwnLoop; // by block: inside a while of the same body (or a while)
    std::vector<char> lineCalls; // by line: the line calls a defined function

    /// The facts of the function a call line names (the last def of that name), or nullptr.
    const FunctionFacts* called(std::uint32_t line) const;
    /// The def block of the body holding a line, or kNone at the top level.
    std::uint32_t bodyOf(std::uint32_t line) const;
    /// The lines [begin, end) of a body: a def block's body, or the whole script.
    std::pair<std::uint32_t, std::uint32_t> bodyRange(std::uint32_t body) const;
    /// The first line in (after, end) of the same body that reads the name, or kNone.
    std::uint32_t nextRead(std::uint32_t name, std::uint32_t after, std::uint32_t end) const;
    /// The first line in (after, end) that assigns the name, or kNone.
    std::uint32_t nextWrite(std::uint32_t name, std::uint32_t after, std::uint32_t end) const;
    /// Whether a line reads the name.
    bool readsAt(std::uint32_t name, std::uint32_t line) const;
    /// Whether a line stores under the name.
    bool writesAt(std::uint32_t name, std::uint32_t line) const;
    /// The while blocks holding a line inside its own body, innermost first.
    std::vector<std::uint32_t> loopsAround(std::uint32_t line) const;

    /// The blocks of the if chain opened at a line, the if's first.
    std::vector<std::uint32_t> chainArms(std::uint32_t ifLine) const;

    /// Whether a chain's conditions on one name together let every number through, so that it
    /// always runs one arm though it has no else.
    bool chainComplete(const std::vector<std::uint32_t>& arms) const;

    /// Whether a while condition can never turn false by itself (1 == 1, x == x).
    bool alwaysTrue(std::uint32_t whileLine) const;

  private:
    CheckContext& c;
    std::vector<std::vector<std::uint32_t>> direct; // by block (top level last): its own lines
};

} // namespace marlun
