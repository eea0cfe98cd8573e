// What the checker works out about a script before it looks for mistakes: the names it assigns and
// reads, the kinds of value each name may hold, and the functions it defines.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "reader/source.h"

namespace marlun {

// Kinds of value, as bits: a name's kinds are the union over every assignment of it.
enum KindBits : std::uint8_t {
    kNumber = 1,
    kText = 2,
    kList = 4,
    kDict = 8,
    kInput = 16, // a text read by input (or copied from one)
    kAny = 32,   // could be anything: a parameter, an item of a container, a call's result
};

inline constexpr std::uint32_t kNone = UINT32_MAX;

/// Whether the interpreter reads the whole word as a number.
bool isNumberWord(std::string_view word);
inline bool isTruthWord(std::string_view word) {
    return word == "true" || word == "false";
}

struct ScriptName {
    std::string_view text;
    std::vector<std::uint32_t> assigned;  // program lines that store under the name, file order
    std::vector<std::uint32_t> changed;   // push and dict_set lines on it, file order
    std::uint32_t firstTopAssign = kNone; // first assignment outside every function body
    bool assignedInFunction = false;
    bool param = false;
    bool madeContainer = false; // list or dict stores under it
    bool read = false;
    std::uint8_t kinds = 0;
    std::vector<std::uint32_t> users; // expression assignments whose kinds depend on this name
};

struct ScriptFunction {
    std::uint32_t line;  // the def line
    std::uint32_t block; // its outline block
    std::vector<std::string_view> params;
    bool returns = false;       // some return line in its own body
    bool unconditional = false; // defined at the top level, outside every block
};

/// Names, kinds and functions of one script.
class ScriptAnalysis {
  public:
    explicit ScriptAnalysis(const SourceFile& source);

    const SourceFile& source;
    const Outline& outline;
    std::uint32_t lines;

    std::vector<ScriptName> names;
    std::unordered_map<std::string_view, std::uint32_t> nameIds;
    std::unordered_map<std::string_view, std::vector<ScriptFunction>> functions;
    std::vector<std::uint32_t> lineFunction; // by line: the Def block whose body holds it, or kNone
    std::vector<std::uint32_t> outerLoop;    // by line: the outermost while block holding it

    std::string_view word(std::uint32_t line, std::size_t index) const {
        return source.word(line, index);
    }
    std::size_t words(std::uint32_t line) const { return source.wordCount(line); }
    /// Whether the word was written with quotes.
    bool quoted(std::uint32_t line, std::size_t index) const;
    /// The name of an assigned variable, or nullptr.
    const ScriptName* name(std::string_view text) const {
        auto it = nameIds.find(text);
        return it == nameIds.end() ? nullptr : &names[it->second];
    }
    /// The kinds a word may give as an operand.
    std::uint8_t operandKinds(std::string_view word) const;

    /// The same for word `index` of a line, looked up once for every word of the script.
    const ScriptName* nameAt(std::uint32_t line, std::size_t index) const {
        std::uint32_t id = wordName[lineStart[line] + index];
        return id == kNone ? nullptr : &names[id];
    }
    std::uint8_t kindsAt(std::uint32_t line, std::size_t index) const;
    /// A word that the interpreter reads as its own text: no truth word, variable or number.
    bool plainAt(std::uint32_t line, std::size_t index) const {
        return !nameAt(line, index) && !isTruthWord(word(line, index)) &&
               !isNumberWord(word(line, index));
    }

  private:
    std::vector<std::uint32_t> lineStart; // by line: the index of its first word
    std::vector<std::uint32_t> wordName;  // by word: its name, or kNone
    std::uint32_t intern(std::string_view text);
    std::uint32_t assign(std::uint32_t line, std::string_view text, std::uint8_t kinds);
    void inferKinds();
    struct ExpressionAssign {
        std::uint32_t line;
        std::uint32_t name;
        std::uint32_t start;
    };
    std::vector<ExpressionAssign> expressionAssigns;
};

/// The kinds an infix expression from word `start` of a line may give.
std::uint8_t expressionKinds(const ScriptAnalysis& analysis, std::uint32_t line, std::size_t start);
/// What applying `op` to values of these kinds may give.
std::uint8_t combineKinds(std::string_view op, std::uint8_t left, std::uint8_t right);

/// Edit distance with adjacent transpositions, or limit + 1 when it exceeds limit.
std::size_t editDistance(std::string_view a, std::string_view b, std::size_t limit);

/// Finds, among a set of words, those one edit away from a query, in time linear in the query.
class NearWords {
  public:
    void add(std::string_view word);
    /// The nearest word (one edit, or differing only in letter case), or empty.
    std::string_view nearest(std::string_view query);

  private:
    // By word length: hashes of each word and of the word less one byte, and of each word in
    // lower case, sorted on first use.
    struct Entry {
        std::uint32_t hash;
        std::uint32_t word;
        bool operator<(const Entry& other) const {
            return hash != other.hash ? hash < other.hash : word < other.word;
        }
    };
    struct Bucket {
        std::vector<Entry> index;
        std::vector<Entry> folded;
        bool sorted = true;
    };
    static constexpr std::size_t kLongest = 32;
    std::vector<std::string_view> words;
    std::array<Bucket, kLongest + 1> buckets; // by word length
};

std::string lowerCase(std::string_view word);

} // namespace marlun
