// The rules of the checker, run in this order. Each is an independent pass over the script that
// reports only its own codes; a rule whose codes are all disabled is not run.
#pragma once

#include <span>
#include <string_view>

#include "check/context.h"

namespace marlun {

struct Rule {
    std::string_view name;
    std::span<const Code> codes;
    void (*run)(CheckContext& context);
};

/// Every rule, in the order they run.
std::span<const Rule> checkRules();

// One runner per rule; the files are by family (rules_*.cpp).
void runSkippedLines(CheckContext& c);    // rules_lines.cpp
void runStatementShapes(CheckContext& c); // rules_statements.cpp
void runOperands(CheckContext& c);        // rules_expressions.cpp
void runNumberWords(CheckContext& c);     // rules_expressions.cpp
void runExpressions(CheckContext& c);     // rules_expressions.cpp
void runConditions(CheckContext& c);      // rules_conditions.cpp
void runBlocks(CheckContext& c);          // rules_blocks.cpp
void runBranches(CheckContext& c);        // rules_branches.cpp
void runCalls(CheckContext& c);           // rules_functions.cpp
void runContainers(CheckContext& c);      // rules_names.cpp
void runNames(CheckContext& c);           // rules_names.cpp
void runFlow(CheckContext& c);            // rules_flow.cpp

/// Whether the expression of a var or set line is walked: it has one, and the line is not one
/// of the shapes that the statement rule explains as a whole (+=, var ... call, set x = f a).
bool expressionChecked(const CheckContext& c, std::uint32_t line);
/// A number word with a symbol after it, such as 15% or 10$, or a currency sign before it: a
/// text, which the number-word rule explains.
bool unitNumber(std::string_view w);
/// Whether a skipped first word was most likely meant to open a block.
bool looksLikeOpener(std::string_view w);
/// Words that other languages use as operators, which an expression reads as values.
bool isForeignOperator(std::string_view w);

} // namespace marlun
