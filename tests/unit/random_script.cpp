// Random scripts for differential tests, from a seeded generator of its own.
#include "tests/unit/random_script.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace marlun {
namespace {

// splitmix64. The distributions of <random> differ between standard libraries, so the numbers
// are drawn from the raw sequence here: a seed names the same script everywhere.
class Random {
  public:
    explicit Random(std::uint64_t seed) : state(seed) {}

    std::uint64_t next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15u);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        return z ^ (z >> 31);
    }
    /// A number in [0, n); the slight bias of the remainder does not matter here.
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }
    bool percent(std::uint32_t p) { return below(100) < p; }
    std::string_view pick(std::span<const std::string_view> items) {
        return items[below(static_cast<std::uint32_t>(items.size()))];
    }

  private:
    std::uint64_t state;
};

// Few names, so that callers, callees and recursive calls keep meeting the same ones.
constexpr std::string_view kNames[] = {"a", "b", "c", "n", "t", "x", "i", "L", "D"};
// Names that look like something else: number words, a truth word (assigned, never read back),
// a quoted a (the same variable as a), one with a blank, a function's name, an operator, a
// comparison and a keyword (a variable where a line reads an operand, and only there).
constexpr std::string_view kOddNames[] = {"7", "0",   "true", "\"a\"", "\"a b\"", "-1",
                                          "f", "1e0", "g",    "+",     "==",      "call"};
constexpr std::string_view kFunctionNames[] = {"p", "q", "r"};
constexpr std::string_view kFunctions[] = {"f", "g", "h", "k"};
constexpr std::string_view kLiterals[] = {
    "5",  "0",  "1",    "2",    "3",     "2.5",           "-1",
    "hi", "zz", "\"\"", "true", "false", "\"two words\"", "1e400"};
constexpr std::string_view kOperators[] = {"+", "+", "+", "-", "*", "/", "%"};
constexpr std::string_view kComparisons[] = {"==", "!=", "<", ">", "<=", ">=", "=<"};
constexpr std::string_view kCounters[] = {"i", "j", "c"};
constexpr std::string_view kIndices[] = {"0", "1", "2", "-1", "1.5", "i", "n", "zz"};

class Generator {
  public:
    explicit Generator(std::uint64_t seed) : random(seed) {}

    std::string script() {
        constexpr std::uint32_t kLeaks[] = {0, 0, 0, 1, 4};
        leakPercent = kLeaks[random.below(5)];
        for (bool& own : privateFunction) {
            own = random.percent(50);
        }
        // Most functions spend one unit of a global fuel per call and return once it is gone, so
        // that recursion without a guard of its own still leaves time for the rest of the script.
        // Without the global, the first call makes fuel a local that deeper calls read and spend.
        if (random.percent(90)) {
            line(cat({"set fuel = ", std::to_string(10 + random.below(40))}));
        }
        for (std::string_view name : {"a", "n", "t", "L"}) {
            if (random.percent(40)) {
                line(cat({"set ", name, " = ", operand()}));
            }
        }
        // Definitions and statements interleaved: some calls come before their function exists.
        const std::uint32_t items = 6 + random.below(10);
        std::uint32_t definitions = 0;
        for (std::uint32_t item = 0; item < items; ++item) {
            if ((definitions < 2 && item >= definitions * 2) || random.percent(25)) {
                definition(pickFunction(), 0);
                ++definitions;
            } else {
                statement(0);
            }
        }
        for (std::string_view name : kNames) {
            line(cat({"print ", name}));
        }
        if (random.percent(20)) {
            line(cat({"print ", ownName(random.pick(kFunctions))}));
        }
        if (random.percent(30)) {
            line(cat({"print ", random.pick(kOddNames)}));
        }
        return text;
    }

  private:
    static std::string cat(std::initializer_list<std::string_view> pieces) {
        std::string joined;
        for (std::string_view piece : pieces) {
            joined += piece;
        }
        return joined;
    }

    void line(std::string_view words) {
        text.append(2 * static_cast<std::size_t>(indent), ' ');
        text += words;
        text += '\n';
    }

    // Inside a def: the function's own names, names that only functions use (so that a caller
    // holds them as locals when its callee meets them), parameters. Other functions' own names
    // leak in, anywhere, at a rate of the script's: in some scripts what looks private to one
    // function is private, in others it is not.
    std::string name() {
        if (random.below(100) < leakPercent) {
            return ownName(random.pick(kFunctions));
        }
        const std::uint32_t roll = random.below(100);
        if (privateNames) {
            if (!params.empty() && roll < 25) {
                return params[random.below(static_cast<std::uint32_t>(params.size()))];
            }
            return ownName(!enclosing.empty() && roll > 95 ? enclosing : function);
        }
        if (!function.empty()) {
            if (roll < 35) {
                // In a def inside another, now and then a name of the enclosing function's own.
                return ownName(!enclosing.empty() && roll < 5 ? enclosing : function);
            }
            if (roll < 50) {
                return std::string(random.pick(kFunctionNames));
            }
            if (!params.empty() && roll < 70) {
                return params[random.below(static_cast<std::uint32_t>(params.size()))];
            }
        } else if (roll == 99) {
            return std::string(random.pick(kFunctionNames));
        }
        return std::string(random.percent(8) ? random.pick(kOddNames) : random.pick(kNames));
    }

    // Names that only the defs of one function use, but for leaks: two words and a number word.
    std::string ownName(std::string_view owner) {
        const std::uint32_t roll = random.below(10);
        if (roll == 0) {
            return std::string(numberWord(owner));
        }
        const std::string word = cat({owner, roll < 6 ? "1" : "2"});
        return roll == 1 ? cat({"\"", word, "\""}) : word;
    }

    std::string operand() {
        if (random.percent(3)) {
            return once();
        }
        return random.percent(60) ? name() : std::string(random.pick(kLiterals));
    }

    // A word that no other line of the script holds.
    std::string once() { return "once" + std::to_string(++onceWords); }

    std::string_view pickFunction() {
        // Now and then a function that no def defines.
        return random.percent(4) ? std::string_view("u") : random.pick(kFunctions);
    }

    // The function a call names. From a def of names of its own, mostly one further down the
    // list, so that no call leads back and its names may start unbound in every call.
    std::string_view pickCallee() {
        if (!privateNames || random.percent(30)) {
            return pickFunction();
        }
        const std::size_t next = functionIndex(function) + 1;
        if (next >= std::size(kFunctions)) {
            return "u";
        }
        return kFunctions[next +
                          random.below(static_cast<std::uint32_t>(std::size(kFunctions) - next))];
    }

    std::string expression() {
        if (random.percent(6)) {
            // Not well formed: operands side by side, an operator without its operands.
            constexpr std::string_view kOdd[] = {"1 2",   "+ 1 2", "5 -",     "- 5",
                                                 "a b c", "+",     "1 + + 2", "1 2 3 + +"};
            return std::string(random.pick(kOdd));
        }
        std::string e = operand();
        for (std::uint32_t n = random.below(3); n > 0; --n) {
            e += cat({" ", random.pick(kOperators), " ", operand()});
        }
        return e;
    }

    std::string condition() {
        if (random.percent(4)) {
            // Too short, so false: the words are never read.
            const std::string left = random.percent(50) ? once() : name();
            return random.percent(50) ? left : cat({left, " ", random.pick(kComparisons)});
        }
        return cat({name(), " ", random.pick(kComparisons), " ", operand()});
    }

    // Mostly as many arguments as the callee's last def has parameters (counting those already
    // written), else zero to four. The first is often a count for a recursive step to go down
    // from.
    std::string arguments(std::string_view callee, int written = 0) {
        const int known = arity[functionIndex(callee)];
        const int count = known >= 0 && random.percent(85) ? std::max(known - written, 0)
                                                           : static_cast<int>(random.below(5));
        std::string words;
        for (int n = 0; n < count; ++n) {
            constexpr std::string_view kCounts[] = {"1", "2", "3", "4"};
            const bool small = words.empty() && written == 0 && random.percent(40);
            words += cat({" ", small ? std::string(random.pick(kCounts)) : operand()});
        }
        return words;
    }

    static std::string_view numberWord(std::string_view owner) {
        constexpr std::string_view kNumberWords[] = {"5", "6", "8", "9", "4"};
        return kNumberWords[functionIndex(owner)];
    }

    static std::size_t functionIndex(std::string_view function) {
        const std::size_t index = std::string_view("fghku").find(function.front());
        return index == std::string_view::npos ? 4 : index;
    }

    void block(int depth, std::uint32_t count) {
        ++indent;
        for (std::uint32_t n = 0; n < count; ++n) {
            statement(depth);
        }
        --indent;
    }

    // def <function> <parameters>: body, then end. Called inside a body, it redefines a function
    // that may be running.
    //
    // A def with names of its own only (the function's own and its parameters, unless one leaks
    // in) may keep them all in a frame of registers: whether it can, each name by each of the
    // ways that make it safe, is what the two runs compare.
    void definition(std::string_view defined, int depth) {
        std::vector<std::string> outerParams = std::move(params);
        const std::string_view outerFunction = function;
        const std::string_view outerEnclosing = enclosing;
        const bool outerPrivate = privateNames;
        enclosing = function;
        function = defined;
        privateNames = privateFunction[functionIndex(defined)];
        params.clear();
        // Distinct parameters of its own for a def of names of its own, mostly.
        std::vector<std::string> unused = {cat({defined, "1"}), cat({defined, "2"}),
                                           std::string(numberWord(defined))};
        for (std::uint32_t n = random.below(4); n > 0; --n) {
            if (!params.empty() && random.percent(privateNames ? 5 : 15)) {
                params.push_back(params.back());
            } else if (privateNames && !unused.empty()) {
                const std::size_t k = random.below(static_cast<std::uint32_t>(unused.size()));
                params.push_back(unused[k]);
                unused.erase(unused.begin() + static_cast<std::ptrdiff_t>(k));
            } else {
                params.push_back(random.percent(50) ? ownName(defined)
                                                    : std::string(random.pick(kNames)));
            }
        }
        arity[functionIndex(defined)] = static_cast<int>(params.size());
        std::string header = cat({"def ", defined});
        for (const std::string& param : params) {
            header += cat({" ", param});
        }
        line(header);
        ++indent;
        ++inFunction;
        if (privateNames) {
            if (random.percent(80)) {
                // Written before anything reads them.
                const std::string names[] = {cat({defined, "1"}), cat({defined, "2"}),
                                             ownName(defined)};
                for (const std::string& own : names) {
                    line(cat({"set ", own, " = ", random.pick(kLiterals)}));
                }
            }
        } else if (random.percent(75)) {
            line("if fuel < 1");
            line("  return fuel");
            line("end");
            line("set fuel = fuel - 1");
        }
        if (!params.empty() && random.percent(privateNames ? 25 : 50)) {
            recursion(defined);
        }
        const std::uint32_t count = depth == 0 ? 2 + random.below(5) : 1 + random.below(3);
        for (std::uint32_t n = 0; n < count; ++n) {
            statement(depth + 1);
        }
        if (random.percent(30)) {
            line(cat({"print ", name()}));
            line(cat({"print ", name()}));
        }
        --inFunction;
        --indent;
        line("end");
        params = std::move(outerParams);
        function = outerFunction;
        enclosing = outerEnclosing;
        privateNames = outerPrivate;
    }

    // A recursive step on the first parameter. Deeper calls share every name but the parameters
    // with this one: what they assign to a name this call holds lands here, and is read back.
    void recursion(std::string_view defined) {
        const std::string& p = params.front();
        line(cat({"if ", p, " < 1"}));
        line(cat({"  return ", random.percent(50) ? std::string_view(p) : "down"}));
        line("end");
        const std::string m = random.percent(60) ? ownName(defined) : name();
        line(cat({"set ", m, " = ", p, " - 1"}));
        const std::string kept = random.percent(50) ? ownName(defined) : std::string();
        if (!kept.empty()) {
            line(cat({"set ", kept, " = ", p}));
        }
        const std::string_view callee = random.percent(60) ? defined : pickCallee();
        if (random.percent(50)) {
            line(cat({"set ", name(), " = call ", callee, " ", m, arguments(callee, 1)}));
        } else {
            line(cat({"call ", callee, " ", m, arguments(callee, 1)}));
        }
        line(cat({"print ", p}));
        line(cat({"print ", kept.empty() ? m : kept}));
    }

    void loop(int depth) {
        const std::string counter = !function.empty() && random.percent(privateNames ? 100 : 40)
                                        ? ownName(function)
                                        : std::string(random.pick(kCounters));
        const std::string limit = std::to_string(1 + random.below(4));
        line(cat({"set ", counter, " = 0"}));
        if (random.percent(25)) {
            // Only exit ends it, unless a callee raises the counter past the limit first.
            line("while 1 == 1");
            ++indent;
            line(cat({"set ", counter, " = ", counter, " + 1"}));
            line(cat({"if ", counter, " > ", limit}));
            line("  exit");
            line("end");
            --indent;
            block(depth + 1, 1 + random.below(3));
            line("end");
            return;
        }
        line(cat({"while ", counter, " < ", limit}));
        block(depth + 1, 1 + random.below(4));
        line(cat({"  set ", counter, " = ", counter, " + 1"}));
        line("end");
    }

    void ifChain(int depth) {
        line(cat({"if ", condition()}));
        block(depth + 1, 1 + random.below(3));
        for (std::uint32_t n = random.below(3); n > 0; --n) {
            line(cat({"elif ", condition()}));
            block(depth + 1, 1 + random.below(2));
        }
        if (random.percent(50)) {
            line("else");
            block(depth + 1, 1 + random.below(2));
        }
        line("end");
    }

    void container() {
        const std::string list = !privateNames && random.percent(70) ? "L" : name();
        const std::string dict = !privateNames && random.percent(70) ? "D" : name();
        const std::string index(random.pick(kIndices));
        switch (random.below(9)) {
        case 0:
            line(cat({"list ", list}));
            break;
        case 1:
            line(cat({"push ", list, " ", operand()}));
            break;
        case 2:
            line(cat({"at ", index, " ", list, " ", name()}));
            break;
        case 3:
            line(cat({"set_at ", index, " ", list, " ", operand()}));
            break;
        case 4:
            line(cat({"len ", name(), " ", random.percent(50) ? list : operand()}));
            break;
        case 5:
            line(cat({"dict ", dict}));
            break;
        case 6:
            line(cat({"dict_set ", dict, " ", operand(), " ", operand()}));
            break;
        case 7:
            line(cat({"dict_get ", name(), " ", dict, " ", operand()}));
            break;
        default:
            line(cat({"set_at ", index, " ", name(), " ", operand()}));
            break;
        }
    }

    // Lines that are no statement, statements missing words, and words that end blocks early.
    void oddLine(int depth) {
        std::uint32_t kind = random.below(10);
        if (kind <= 2 && random.percent(70)) {
            kind = 3 + random.below(7); // fewer of those that cut a block short
        }
        switch (kind) {
        case 0:
            line("foreach x in L");
            block(depth + 1, 1);
            line("end");
            break;
        case 1:
            line("end");
            break;
        case 2:
            line(cat({"else ", name()}));
            break;
        case 3:
            line(cat({"Print ", name()}));
            break;
        case 4:
            line("wait 0");
            break;
        case 5:
            line(cat({"var ", name(), " 5"}));
            break;
        case 6:
            line(cat({"set ", name()}));
            break;
        case 7:
            line(cat({"set ", name(), " = call"}));
            break;
        case 8:
            line(cat({"call ", pickFunction(), " 1 + 2"}));
            break;
        default: {
            const std::string_view callee = pickCallee();
            line(cat({"set ", name(), " is call ", callee, arguments(callee)}));
            break;
        } break;
        }
    }

    void statement(int depth) {
        const bool nest = depth < 3;
        const std::uint32_t roll = random.below(100);
        if (roll < 18) {
            line(cat({random.percent(25) ? "var " : "set ", name(), " = ", expression()}));
        } else if (roll < 24) {
            // Text appended to the target itself, or to another text.
            const std::string target = privateNames                              ? name()
                                       : !function.empty() && random.percent(40) ? ownName(function)
                                       : random.percent(70)                      ? "t"
                                                                                 : name();
            const std::string other = privateNames ? name() : "t";
            const std::string_view first = random.percent(80) ? target : other;
            line(cat({"set ", target, " = ", first, " + ", operand(), " + ", operand()}));
        } else if (roll < 44) {
            const std::string_view callee = pickCallee();
            if (roll < 34) {
                line(cat({"set ", name(), " = call ", callee, arguments(callee)}));
            } else {
                line(cat({"call ", callee, arguments(callee)}));
            }
            // What the callee may have changed in this call's names.
            if (!function.empty() && random.percent(40)) {
                line(cat({"print ", name()}));
            }
        } else if (roll < 56) {
            line(cat({"print ", operand()}));
        } else if (roll < 64) {
            if (nest) {
                ifChain(depth);
            }
        } else if (roll < 70) {
            if (nest) {
                loop(depth);
            }
        } else if (roll < 80) {
            container();
        } else if (roll < 85) {
            // Outside a function, return ends the script: rarely there.
            if (inFunction > 0 || random.percent(10)) {
                line(random.percent(30) ? std::string("return") : cat({"return ", expression()}));
            }
        } else if (roll < 88) {
            if (random.percent(inFunction > 0 ? 60 : 20)) {
                line("exit");
            }
        } else if (roll < 92) {
            if (nest) {
                definition(pickFunction(), depth);
            }
        } else if (roll < 94) {
            line(cat({"input ", name()}));
        } else {
            oddLine(depth);
        }
    }

    Random random;
    std::string text;
    int indent = 0;
    int inFunction = 0;
    std::string_view function;     // the def being written, empty outside
    std::string_view enclosing;    // the def around it, if any
    std::uint32_t leakPercent = 0; // how often a name is another function's own
    std::uint32_t onceWords = 0;
    bool privateNames = false;    // the def being written uses names of its own only
    bool privateFunction[5] = {}; // by function: whether its defs use names of their own only
    int arity[5] = {-1, -1, -1, -1, -1}; // by function, parameters of its last def; -1: none yet
    std::vector<std::string> params;     // its parameters
};

} // namespace

std::string randomScript(std::uint64_t seed) {
    return Generator(seed).script();
}

} // namespace marlun
