// The codes of the checker: one list, so that a rule naming a code that is not here does not
// compile. The documentation pages come from check/docs, compiled in at build time.
#pragma once

#include <cstdint>
#include <string_view>

namespace marlun {

// X(code, name, severity: E error, W warning, N note, summary)
#define MARLUN_CHECK_CODES(X)                                                                      \
    X(M001, not_a_keyword, E, "the first word is no keyword: the line is skipped")                 \
    X(M002, tab_indent, E, "a tab before the statement word: the line is skipped")                 \
    X(M003, foreach, W, "foreach is no statement: its body runs once")                             \
    X(M004, tab_inside, W, "a tab inside a line joins two words into one")                         \
    X(M005, byte_order_mark, N, "the file starts with a byte-order mark, which is skipped")        \
    X(M010, missing_equals, E, "var or set without '=' as word 2: the value is not read")          \
    X(M011, equals_no_value, W, "var or set with '=' but no value: stores 0")                      \
    X(M012, compound_assign, E, "'+='-style assignment: there is none")                            \
    X(M013, call_form, E, "the call form of set written wrongly")                                  \
    X(M014, input_prompt, E, "input writes no prompt")                                             \
    X(M015, too_few_words, E, "a statement without the words it needs: it does nothing")           \
    X(M016, unread_words, W, "words that the statement never reads")                               \
    X(M017, parentheses, E, "parentheses or commas in def or call")                                \
    X(M018, ignored_words, N, "words after else, end, exit or clear are ignored")                  \
    X(M019, wrong_role, W, "a list or dictionary where a statement wants a name, key or index")    \
    X(M020, glued_arithmetic, W, "one word that looks like arithmetic")                            \
    X(M021, no_operator, W, "two values without an operator between them: only the last is kept")  \
    X(M022, not_an_operator, E, "a word that is no operator inside an expression")                 \
    X(M023, quoted_operator, E, "a quoted operator is still an operator")                          \
    X(M024, input_join, W, "'+' joins a text from input with a number instead of adding")          \
    X(M025, input_arithmetic, W, "arithmetic on a text read by input")                             \
    X(M026, text_arithmetic, W, "arithmetic on a text: it counts as 0")                            \
    X(M027, dangling_operator, W, "an operator without a value on one side")                       \
    X(M028, joined_sum, W, "'+' after a text joins two numbers instead of adding them")            \
    X(M029, container_arithmetic, W, "arithmetic on a list or dictionary: it counts as 0")         \
    X(M030, short_condition, E, "a condition shorter than value, comparison, value: always false") \
    X(M031, not_a_comparison, E, "a word that is no comparison: the condition is always false")    \
    X(M032, words_after_condition, W, "words after the condition's right value are not read")      \
    X(M033, text_order, W, "an order comparison on a text: always false")                          \
    X(M034, truth_case, W, "True or False are plain texts, not truth words")                       \
    X(M035, container_compare, W, "a list or dictionary compared with a number")                   \
    X(M036, unit_number, W, "a number word with a symbol after it is a text")                      \
    X(M037, leading_zero, W, "a number with a leading zero compared with what input read")         \
    X(M038, unreachable_arm, W, "an arm that an earlier, broader test always takes first")         \
    X(M039, loop_never_runs, W, "a loop whose condition is false when it is first reached")        \
    X(M040, missing_end, E, "a block without its end")                                             \
    X(M041, stray_end, E, "an end that closes no block")                                           \
    X(M042, lost_arm, E, "elif or else outside an if chain")                                       \
    X(M043, else_if, E, "'else if' is a plain else")                                               \
    X(M044, early_end, W, "an end that closes a loop early, by the indentation")                   \
    X(M045, unreachable_line, W, "lines after return or exit in the same block never run")         \
    X(M046, loop_unchanged, W, "a loop whose condition nothing in the loop can change")            \
    X(M047, counter_reset, W, "a loop whose counter is set back inside its own body")              \
    X(M050, undefined_function, E, "a call of a function that is defined nowhere")                 \
    X(M051, call_before_def, E, "a call before the def line of its function has run")              \
    X(M052, argument_count, W, "a call with a different number of arguments than parameters")      \
    X(M053, no_return, W, "set ... = call of a function that never returns a value")               \
    X(M054, top_level_return, W, "return outside a function ends the script")                      \
    X(M055, defined_twice, W, "a function defined twice")                                          \
    X(M056, exit_in_function, W, "exit in a function called outside any loop ends the script")     \
    X(M057, endless_recursion, W, "a function whose every path calls itself again")                \
    X(M058, some_paths_return, W, "a function that returns a value on some paths only")            \
    X(M059, lost_parameter, W, "a function that changes its parameter and returns nothing")        \
    X(M060, typo_name, W, "a name that is never assigned, close to one that is")                   \
    X(M061, container_unassigned, W, "a container statement on a name that is never assigned")     \
    X(M062, read_before_assign, W, "a variable read before its first assignment")                  \
    X(M063, unread_typo, W, "a variable assigned and never read, close to a name that is read")    \
    X(M064, number_name, W, "a variable named true, false or like a number")                       \
    X(M065, wrong_container, W,                                                                    \
      "a container statement on a name that never holds that kind of container")                   \
    X(M066, swapped_operands, W, "operands in the wrong order")                                    \
    X(M067, wait_word, W, "wait with a word that is no number")                                    \
    X(M068, function_local, W, "a top-level read of a name that only functions assign")            \
    X(M069, item_not_stored, W,                                                                    \
      "an item taken out of a list or dictionary, changed, never stored")                          \
    X(M070, misspelt_parameter, W, "a parameter spelt differently from the name its body reads")   \
    X(M071, clobbered_caller, W, "a call overwrites a name that its caller reads afterwards")

// Each list entry becomes one enumerator, in list order, so an enumerator's value is its row index
// in checkCodes(). The same code written twice would declare one enumerator twice, which does not
// compile. To add a code, add one X entry: the enum, the count, the table and the --list order all
// follow from it. The uint8_t underlying type leaves room for 256 codes.
enum class Code : std::uint8_t {
#define MARLUN_CHECK_CODE_ENUM(code, ...) code,
    MARLUN_CHECK_CODES(MARLUN_CHECK_CODE_ENUM)
#undef MARLUN_CHECK_CODE_ENUM
};

// Each entry expands to "+1", so the constant is 0 plus one per entry, 71 for the list above.
// codes.cpp checks the expanded table against it with a static_assert, so the count, the enum and
// the table cannot drift apart.
inline constexpr std::size_t kCodeCount = 0
#define MARLUN_CHECK_CODE_COUNT(...) +1
    MARLUN_CHECK_CODES(MARLUN_CHECK_CODE_COUNT)
#undef MARLUN_CHECK_CODE_COUNT
    ;

/// The page of a code (Markdown), or empty when it has none.
std::string_view codeDocumentation(std::string_view code);

} // namespace marlun
