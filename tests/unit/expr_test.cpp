// Expressions: operand resolution, infix arithmetic and conditions.
#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "expr/condition.h"
#include "interp/interpreter.h"

namespace marlun {
namespace {

// Builds a text value from the given bytes, for storing string variables in the fixture.
Value text(std::string_view s) {
    return Value(s);
}

// What a test expects of a value: its tag and its text form (which tells -0 from 0).
struct Expected {
    ValueType type;
    std::string text;
};

Expected number(std::string textForm) {
    return {ValueType::Number, std::move(textForm)};
}
Expected string(std::string bytes) {
    return {ValueType::String, std::move(bytes)};
}

// Checks the tag as well as the text form, since the text form alone cannot tell the number 5 from
// the text 5.
void expectValue(const Value& actual, const Expected& expected) {
    EXPECT_EQ(actual.type(), expected.type);
    EXPECT_EQ(toText(actual), expected.text);
}

// Holds one interpreter for a whole test, preloaded with variables. State left by one run call
// stays in place for the next.
class Expr : public ::testing::Test {
  protected:
    // L and M are both two-item lists, so their text forms match and conditions find them equal. D
    // has two entries, tiny is a nonzero number, and nothing is the empty text.
    Expr() {
        Value pair = Value::emptyList();
        pair.pushItem(Value(1.0));
        pair.pushItem(text("x"));
        Value otherPair = Value::emptyList();
        otherPair.pushItem(Value::emptyDict());
        otherPair.pushItem(Value(7.0));
        Value dict = Value::emptyDict();
        dict.mutableEntries().insert_or_assign("k", Value(1.0));
        dict.mutableEntries().insert_or_assign("j", Value(2.0));
        interpreter.assignVariable("four", Value(4.0));
        interpreter.assignVariable("ab", text("ab"));
        interpreter.assignVariable("L", pair);
        interpreter.assignVariable("M", otherPair);
        interpreter.assignVariable("D", dict);
        interpreter.assignVariable("s5", text("5"));
        interpreter.assignVariable("s50", text("5.0"));
        interpreter.assignVariable("s0", text("0"));
        interpreter.assignVariable("tiny", Value(0.0000001));
        interpreter.assignVariable("nothing", text(""));
    }

    // Splits a line into tokens the way the interpreter itself does, so the evaluate calls see
    // what a script line would give them.
    TokenLine tokens(std::string_view line) const { return interpreter.tokenizeLine(line); }

    // Runs a few script lines on the same interpreter and returns what they printed.
    std::string run(std::string_view source) {
        std::vector<std::string_view> lines = splitSourceLines(source);
        interpreter.execute(interpreter.tokenizeProgram(lines));
        // Flushes before reading, since the interpreter may hold output back, then empties the
        // stream so the next call returns only its own output.
        interpreter.flushOutput();
        std::string printed = output.str();
        output.str("");
        return printed;
    }

    std::istringstream input;
    std::ostringstream output;
    // Declared after the two streams it is bound to, so they are constructed before it.
    Interpreter interpreter{input, output};
};

// Only whole tokens count. A truth word must be lowercase, and a number must be taken entirely by
// the conversion, with leading blanks allowed but trailing ones not. Hex, exponents and infinities
// count as numbers.
TEST_F(Expr, OperandLiterals) {
    const struct {
        std::string token;
        Expected value;
    } cases[] = {
        {"true", number("1")},
        {"false", number("0")},
        {"True", string("True")},
        {"FALSE", string("FALSE")},
        {"42", number("42")},
        {"2.50", number("2.5")},
        {"0x1A", number("26")},
        {"0X1a", number("26")},
        {"0x1p4", number("16")},
        {"1e3", number("1000")},
        {"1E+2", number("100")},
        {"-1e-2", number("-0.01")},
        {".5", number("0.5")},
        {"5.", number("5")},
        {"+7", number("7")},
        {"-0", number("-0")},
        {"inf", number("inf")},
        {"-Infinity", number("-inf")},
        {" 5", number("5")},
        {"\t5", number("5")},
        // Anything the conversion does not take whole, or takes with a range error, is text.
        {"5 ", string("5 ")},
        {"12abc", string("12abc")},
        {"1.2.3", string("1.2.3")},
        {"1e", string("1e")},
        {"0x", string("0x")},
        {"1+2", string("1+2")},
        {"1e999", string("1e999")},
        {"-1e999", string("-1e999")},
        {"1e-999", string("1e-999")},
        {"", string("")},
        {" ", string(" ")},
        {"-", string("-")},
        {"+", string("+")},
        {"hello world", string("hello world")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.token));
        // Each token is resolved on its own and matches no fixture variable, so only the literal
        // rules decide its value.
        expectValue(interpreter.evaluateOperand(c.token), c.value);
    }
}

TEST_F(Expr, OperandNanIsANumber) {
    // NaN has no fixed text form to compare, so these cases check the tag and isnan instead.
    for (std::string_view token : {"nan", "NaN", "-nan", "nan(123)"}) {
        SCOPED_TRACE(token);
        Value value = interpreter.evaluateOperand(token);
        EXPECT_EQ(value.type(), ValueType::Number);
        EXPECT_TRUE(std::isnan(value.number()));
    }
}

// Truth words win over a variable of the same name, and a variable wins over a number, but only
// for its exact name. After 5 is assigned, 5.0 still reads as the number 5.
TEST_F(Expr, OperandVariablesComeAfterTruthWordsAndBeforeNumbers) {
    expectValue(interpreter.evaluateOperand("5"), number("5"));
    interpreter.assignVariable("5", text("five"));
    interpreter.assignVariable("true", text("yes"));
    interpreter.assignVariable("false", text("no"));
    interpreter.assignVariable("", text("empty name"));
    expectValue(interpreter.evaluateOperand("5"), string("five"));
    expectValue(interpreter.evaluateOperand("5.0"), number("5"));
    expectValue(interpreter.evaluateOperand("true"), number("1"));
    expectValue(interpreter.evaluateOperand("false"), number("0"));
    // Even the empty token resolves as a variable name once such a variable exists.
    expectValue(interpreter.evaluateOperand(""), string("empty name"));
    expectValue(interpreter.evaluateOperand("four"), number("4"));
    expectValue(interpreter.evaluateOperand("Four"), string("Four"));
}

TEST_F(Expr, OperandIsACopyAndCreatesNothing) {
    // Changing the returned list must leave the stored L at its two items, the first still 1.
    Value list = interpreter.evaluateOperand("L");
    list.pushItem(Value(3.0));
    list.setItem(0, text("changed"));
    std::optional<Value> stored = interpreter.lookupVariable("L");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->size(), 2u);
    EXPECT_EQ(stored->items()[0].number(), 1.0);

    // An unknown word reads as its own text. Reading it does not create a variable, and neither
    // does reading a number token.
    expectValue(interpreter.evaluateOperand("ghost"), string("ghost"));
    EXPECT_FALSE(interpreter.lookupVariable("ghost").has_value());
    EXPECT_FALSE(interpreter.lookupVariable("42").has_value());
}

// Multiplication, division and remainder bind tighter than addition and subtraction. Every other
// token is level 0, including power, comparison and doubled signs.
TEST(Operators, Precedence) {
    const struct {
        std::string op;
        int level;
    } cases[] = {
        {"*", 2}, {"/", 2},  {"%", 2}, {"+", 1},  {"-", 1},
        {"^", 0}, {"==", 0}, {"", 0},  {"**", 0}, {"+-", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        EXPECT_EQ(Interpreter::operatorPrecedence(c.op), c.level);
    }
}

// Each expression is evaluated directly and as the right side of a set statement, which must
// agree with it.
TEST_F(Expr, EvaluateExpression) {
    // Operators of one level run left to right, so 10 - 4 - 3 is (10 - 4) - 3 = 3. Remainders
    // truncate both sides and follow the dividend's sign: 7.9 % 2.5 is 7 % 2 = 1, -7 % 2 is -1,
    // and 7 % 0.5 gives 0 as 7 % 0 does. A text repeats only on the left of *, with a truncated
    // count: ab * 2.9 is abab, but 3 * ab is 0.
    const struct {
        std::string expression;
        Expected value;
    } cases[] = {
        {"2 + 3 * 4", number("14")},
        {"2 * 3 + 4", number("10")},
        {"10 - 4 - 3", number("3")},
        {"100 / 10 / 5", number("2")},
        {"8 / 2 * 3", number("12")},
        {"7 % 4 * 2", number("6")},
        {"2 * 3 % 4", number("2")},
        {"2 - 3 * 4 + 5", number("-5")},
        {"1 + 2 * 3 - 8 / 4", number("5")},
        {"four * four - 1", number("15")},
        {"7.5 - 0.5", number("7")},
        {"1 / 3", number("0.333333")},
        {"0.1 + 0.2", number("0.3")},
        {"-0", number("-0")},
        {"-0 + 0", number("0")},
        // Division and remainder.
        {"7 / 0", number("0")},
        {"0 / 0", number("0")},
        {"-7 / 0", number("0")},
        {"7 / -0", number("0")},
        {"7 % 0", number("0")},
        {"7 % 0.5", number("0")},
        {"7.9 % 2.5", number("1")},
        {"-7 % 2", number("-1")},
        {"7 % -2", number("1")},
        {"-8 % 3", number("-2")},
        {"7 % -1", number("0")},
        {"1 / inf", number("0")},
        {"1 / -inf", number("-0")},
        // Texts: + joins text forms, * repeats, the other operators read a text as 0.
        {"ab * 3", string("ababab")},
        {"ab * 2.9", string("abab")},
        {"ab * 1", string("ab")},
        {"abc * 7", string("abcabcabcabcabcabcabc")},
        {"ab * 6", string("abababababab")},
        {"ab * 0", string("")},
        {"ab * -1", string("")},
        {"ab * -0.5", string("")},
        {"3 * ab", number("0")},
        {"ab * ab", number("0")},
        {"ab * L", number("0")},
        {"nothing * 5", string("")},
        {"x= + 5", string("x=5")},
        {"5 + b", string("5b")},
        {"2.50 + x", string("2.5x")},
        {"0.1 + 0.2 + s", string("0.3s")},
        {"1 + 2 + a", string("3a")},
        {"a + 1 + 2", string("a12")},
        {"ab * 2 + c", string("ababc")},
        {"c + ab * 2", string("cabab")},
        {"ab + ab", string("abab")},
        {"ab - 1", number("-1")},
        {"ab / 2", number("0")},
        {"nothing + nothing", string("")},
        {"-0 + s", string("-0s")},
        // Collections: their size text when joined, 0 in number arithmetic.
        {"L + s", string("[List size: 2]s")},
        {"s + D", string("s[Dict size: 2]")},
        {"L + 5", number("5")},
        {"L + L", number("0")},
        {"D * 3", number("0")},
        // Quotes make no texts and no operands: only the whole token counts.
        {R"("1" + "2")", number("3")},
        {R"(1 "+" 2)", number("3")},
        {R"("1 + 2")", string("1 + 2")},
        {"1+2", string("1+2")},
        {"( 1 + 2 ) * 3", string("2)))")},
        // Runs that are not well formed.
        {"1 2", number("2")},
        {"1 + 2 3", number("5")},
        {"+ 1 2", number("3")},
        {"1 2 +", number("3")},
        {"2 ^ 3", number("3")},
        {"1 == 2", number("2")},
        {"1 2 3 + +", number("6")},
        {"1 2 3 - -", number("2")},
        // A reduction that lacks values takes Number 0 for each one missing.
        {"- 5", number("-5")},
        {"5 -", number("-5")},
        {"1 + + 2", number("3")},
        {"+", number("0")},
        {R"("+")", number("0")},
        {"3 /", number("0")},
        {"2 * 3 -", number("-6")},
        {"+ x", string("0x")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        expectValue(interpreter.evaluateExpression(tokens(c.expression), 0), c.value);
        // The same tokens behind set go through the statement path, which must store the same tag
        // and text as the direct evaluation.
        run("set result = " + c.expression);
        std::optional<Value> stored = interpreter.lookupVariable("result");
        ASSERT_TRUE(stored.has_value());
        expectValue(*stored, c.value);
    }
}

TEST_F(Expr, EvaluateExpressionStartsAtItsIndex) {
    TokenLine line = tokens("var x = 2 + 3");
    // The tokens are var, x, =, 2, +, 3. From index 3 the whole sum is 5. From 4 the missing left
    // value is 0, so 0 + 3 is 3. From 6 or beyond there is nothing to read, which gives 0.
    expectValue(interpreter.evaluateExpression(line, 3), number("5"));
    expectValue(interpreter.evaluateExpression(line, 4), number("3")); // "+ 3" lacks a value
    expectValue(interpreter.evaluateExpression(line, 5), number("3"));
    expectValue(interpreter.evaluateExpression(line, 6), number("0"));
    expectValue(interpreter.evaluateExpression(line, 100), number("0"));
    // No tokens give the number 0, while one empty token gives an empty text.
    expectValue(interpreter.evaluateExpression(TokenLine{}, 0), number("0"));
    expectValue(interpreter.evaluateExpression(TokenLine{""}, 0), string(""));
}

TEST_F(Expr, EvaluateExpressionNan) {
    // NaN spreads through arithmetic, and inf - inf and inf * 0 produce it too.
    for (std::string_view expression : {"nan + 1", "7 / nan", "inf - inf", "inf * 0", "nan * 0"}) {
        SCOPED_TRACE(expression);
        Value value = interpreter.evaluateExpression(tokens(expression), 0);
        EXPECT_EQ(value.type(), ValueType::Number);
        EXPECT_TRUE(std::isnan(value.number()));
    }
    // Division by 0 gives 0 even for a NaN dividend.
    expectValue(interpreter.evaluateExpression(tokens("nan / 0"), 0), number("0"));
}

// Joining onto the variable that receives the result grows the text held there.
TEST_F(Expr, SetAppendingToItsOwnTarget) {
    // Only a text target is appended to. A number in t is summed, so 1 + 2 + 3 is 6, and a list in
    // t counts as 0, so L + 1 is 1.
    const struct {
        std::string script;
        Expected value;
    } cases[] = {
        {"set t = ab\nset t = t + c + 1", string("abc1")},
        {"set t = ab\nset t = t + t", string("abab")},
        {"set t = ab\nset t = t + 1 + t", string("ab1ab")},
        {"set t = 1\nset t = t + 2 + 3", number("6")},
        {"set t = 1\nset t = t + 2 + x", string("3x")},
        {"set t = L\nset t = t + 1", number("1")},
        {"set t = L\nset t = t + s", string("[List size: 2]s")},
        {"set t = nothing\nset t = t + 2.50 + nothing", string("2.5")},
        {"set t = ab\nset t = t + four * 2", string("ab8")},
        {"set t = ab\nset t = t - 1", number("-1")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        run(c.script);
        std::optional<Value> stored = interpreter.lookupVariable("t");
        ASSERT_TRUE(stored.has_value());
        expectValue(*stored, c.value);
    }
    // The text that was appended to was a copy: the variable it came from is unchanged.
    expectValue(interpreter.evaluateOperand("ab"), string("ab"));
}

// "a * b + c" and "c + a * b" run as one fused operation; they must leave exactly what the
// product and the sum computed one statement at a time leave, for every kind of operand: texts
// keep their order, -0 and sums past 2^53 take the double path, and a text target grows in place.
TEST_F(Expr, MultiplyAddAgreesWithTwoSteps) {
    // Operands cover small and large integers, 2^53 - 1, a fraction, -0.0, a variable, texts, a
    // list, the empty text and a tiny number. Every pairing of these kinds meets each fused form.
    const char* const operands[] = {"3",    "-5", "0",  "2.5", "9007199254740991", "-0.0",
                                    "four", "ab", "s5", "L",   "nothing",          "tiny"};
    auto print = [](const std::string& script) { return script + "\nprint r\n"; };
    for (const char* a : operands) {
        for (const char* b : operands) {
            for (const char* c : {"1", "-1", "ab", "0.5", "L", "9007199254740991"}) {
                std::string ab = std::string(a) + " * " + b;
                // The third form adds the product onto a target that already holds c, which covers
                // growth in place. The fourth puts a subtraction between the product and the sum.
                const struct {
                    std::string fused;
                    std::string steps;
                } forms[] = {
                    {"set r = " + ab + " + " + c, "set p = " + ab + "\nset r = p + " + c},
                    {"set r = " + std::string(c) + " + " + ab,
                     "set p = " + ab + "\nset r = " + c + " + p"},
                    {"set r = " + std::string(c) + "\nset r = r + " + ab,
                     "set r = " + std::string(c) + "\nset p = " + ab + "\nset r = r + p"},
                    {"set r = " + ab + " - 1 + " + c, "set p = " + ab + "\nset r = p - 1 + " + c},
                };
                for (const auto& form : forms) {
                    SCOPED_TRACE(form.fused);
                    // Both scripts run on the same fixture interpreter. Each sets r, and p where
                    // used, before printing, so nothing left from an earlier pair changes the
                    // printed r.
                    EXPECT_EQ(run(print(form.fused)), run(print(form.steps)));
                }
            }
        }
    }
}

// "a - b + c" runs both operations in one step when the three are integers; every other
// operand, and a partial result past 2^53, must leave what two statements leave.
TEST_F(Expr, ChainAgreesWithTwoSteps) {
    // -2^53 is added so a negative partial result can reach the limit from below. c includes -0.0
    // and 0.5 to force the double path.
    const char* const operands[] = {"3",  "-5",   "0",  "2.5",  "9007199254740991",
                                    "-0.0", "four", "ab", "L",   "-9007199254740992"};
    auto print = [](const std::string& script) { return script + "\nprint r\n"; };
    for (const char* a : operands) {
        for (const char* b : operands) {
            for (const char* c : {"1", "-1", "ab", "0.5", "-0.0", "9007199254740991"}) {
                // The two sign loops give a + b + c, a + b - c, a - b + c and a - b - c.
                for (const char* first : {" + ", " - "}) {
                    for (const char* second : {" + ", " - "}) {
                        std::string ab = std::string(a) + first + b;
                        std::string fused = "set r = " + ab + second + c;
                        SCOPED_TRACE(fused);
                        EXPECT_EQ(run(print(fused)),
                                  run(print("set p = " + ab + "\nset r = p" + second + c)));
                        // A chain is a pair: the third operation runs on its own.
                        EXPECT_EQ(run(print(fused + " - " + a)),
                                  run(print("set p = " + ab + "\nset q = p" + second + c +
                                            "\nset r = q - " + a)));
                    }
                }
            }
        }
    }
}

// "s + x % 7" takes the remainder and the sum in one step when s is an integer and x a number.
// Only a whole script knows that no statement writes the word 7, which the step needs.
TEST(ExprWhole, RemainderChainAgreesWithTwoSteps) {
    const char* const operands[] = {"3",   "-5", "0",  "2.5", "9007199254740991", "-0.0",
                                    "four", "ab", "L", "-9007199254740992", "1e300"};
    // Every script first makes L a one-item list, since these runs start with no variables.
    auto print = [](const std::string& script) {
        return "list L\npush L 1\n" + script + "\nprint r\n";
    };
    // Each call starts a new run with its own streams, so nothing from one script carries into the
    // next.
    auto run = [](const std::string& script) {
        std::istringstream input;
        std::ostringstream output;
        runScript(script, input, output, {.terminal = false, .pauses = false});
        return output.str();
    };
    for (const char* s : operands) {
        for (const char* x : operands) {
            std::string remainder = std::string(x) + " % 7";
            const struct {
                std::string fused;
                std::string steps;
            } forms[] = {
                {"set r = " + std::string(s) + " + " + remainder,
                 "set p = " + remainder + "\nset r = " + s + " + p"},
                {"set r = " + remainder + " + " + s,
                 "set p = " + remainder + "\nset r = p + " + s},
            };
            for (const auto& form : forms) {
                SCOPED_TRACE(form.fused);
                EXPECT_EQ(run(print(form.fused)), run(print(form.steps)));
            }
        }
    }
}

// Each condition is evaluated directly and by an if statement, which must agree with it.
TEST_F(Expr, EvaluateCondition) {
    // Two numbers compare numerically, and any other pair compares text forms, where only == and
    // != can hold. So s5 == 5 holds by text while s5 >= 5 does not, and s50 differs from 5 because
    // its text keeps the .0.
    const struct {
        std::string condition; // the tokens after the keyword
        bool holds;
    } cases[] = {
        // Two numbers compare as numbers.
        {"1 == 1", true},
        {"1 == 1.0", true},
        {"true == 1", true},
        {"false == 0", true},
        {"0 == -0", true},
        {"-0 < 0", false},
        {"2 > 10", false},
        {"10 > 2", true},
        {"2 < 10", true},
        {"2 >= 2", true},
        {"2 <= 2", true},
        {"3 <= 2", false},
        {"2 >= 3", false},
        {"1 != 2", true},
        {"1 != 1", false},
        {"four == 4", true},
        {"tiny == 0", false},
        {"0x10 == 16", true},
        {"-inf < -1e308", true},
        {"inf > 1e308", true},
        {"inf == inf", true},
        // NaN: only != holds.
        {"nan == nan", false},
        {"nan != nan", true},
        {"nan < 1", false},
        {"nan > 1", false},
        {"nan <= 1", false},
        {"nan >= 1", false},
        {"1 != nan", true},
        {"1 == nan", false},
        // Anything else compares by text form, and texts have no order.
        {"abc == abc", true},
        {"abc == ABC", false},
        {"abc != ABC", true},
        {"b > a", false},
        {"a < b", false},
        {"a >= a", false},
        {"a <= a", false},
        {"s5 == 5", true},
        {"5 == s5", true},
        {"s5 != 5", false},
        {"s50 == 5", false},
        {"s5 >= 5", false},
        {"s5 > 4", false},
        {"tiny == s0", true},
        {"ab == ab", true},
        {"undefined == 5", false},
        {"undefined != 5", true},
        {"undefined == undefined", true},
        {R"("" == "")", true},
        {R"(nothing == "")", true},
        {R"(nothing != "")", false},
        {"L == M", true},
        {"L != M", false},
        {R"(L == "[List size: 2]")", true},
        {"L == D", false},
        {"L > M", false},
        // Only tokens 1 to 3 matter; the operator must be a whole token of the six.
        {"1 == 1 and 2 == 3", true},
        {"1 == 2 or 1 == 1", false},
        {R"(1 "==" 1)", true},
        {"1 = 1", false},
        {"1 === 1", false},
        {"1 => 1", false},
        {"1 =< 1", false},
        {"1 <> 2", false},
        {"a ~ a", false},
        {"four + 1 > 3", false},
        // A line of fewer than four tokens is false.
        {"x", false},
        {"true", false},
        {"1 ==", false},
        {"1==1", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.condition);
        // The keyword goes in front, as on a real if line, because the evaluation skips the first
        // token.
        TokenLine line = tokens("if " + c.condition);
        EXPECT_EQ(interpreter.evaluateCondition(line), c.holds);
        // The same condition written as an if statement must pick the matching branch.
        EXPECT_EQ(run("if " + c.condition + "\nprint yes\nelse\nprint no\nend"),
                  c.holds ? "yes\n" : "no\n");
    }
}

TEST_F(Expr, EvaluateConditionIgnoresTheKeyword) {
    // Token 0 is skipped whatever it says. A line without a keyword leaves only two tokens after
    // the first, so the result is false.
    EXPECT_TRUE(interpreter.evaluateCondition({"while", "1", "<", "2"}));
    EXPECT_TRUE(interpreter.evaluateCondition({"anything", "1", "<", "2"}));
    EXPECT_FALSE(interpreter.evaluateCondition({}));
    EXPECT_FALSE(interpreter.evaluateCondition({"1", "<", "2"}));
}

} // namespace
} // namespace marlun

// A remainder by a number word uses a precomputed reciprocal instead of a division; it must agree
// with the division for every dividend, including the ends of the 32-bit range and numbers
// outside it, and for every sign of divisor.
// The integer comparison must agree with the double one for every operator, on both sides of
// each ordering and at the ends of the exact range.
TEST(Operators, IntegerComparisonsMatchDoubles) {
    // Both ends of the exact range and values around zero are tried as every ordered pair under
    // every comparison, Never included.
    const std::int64_t values[] = {-marlun::kExactIntegerLimit, -7, -1, 0, 1, 2,
                                   marlun::kExactIntegerLimit};
    for (marlun::Compare compare :
         {marlun::Compare::Never, marlun::Compare::Equal, marlun::Compare::NotEqual,
          marlun::Compare::Greater, marlun::Compare::Less, marlun::Compare::GreaterEqual,
          marlun::Compare::LessEqual}) {
        for (std::int64_t x : values) {
            for (std::int64_t y : values) {
                EXPECT_EQ(
                    marlun::compareIntegers(x, compare, y),
                    marlun::compareNumbers(static_cast<double>(x), compare, static_cast<double>(y)))
                    << x << " " << static_cast<int>(compare) << " " << y;
            }
        }
    }
}

TEST(Operators, RemainderByReciprocalMatchesDivision) {
    const std::int32_t divisors[] = {1,     -1,         2,           -2,       3,    7,
                                     -7,    8,          10,          97,       1000, 1000003,
                                     65536, 2147483647, -2147483647, INT32_MIN};
    std::vector<double> dividends = {0.0,          -0.0,          1.0,  -1.0,         6.0,
                                     -6.0,         7.9,           -7.9, 2147483647.0, -2147483648.0,
                                     2147483648.0, -2147483649.0, 1e10, std::nan(""), INFINITY,
                                     -INFINITY,    0.5,           -0.5};
    // A fixed linear congruential sequence, so every run of the test draws the same dividends. The
    // upper 32 bits of each state become a signed 32-bit value.
    std::uint64_t state = 12345;
    for (int i = 0; i < 20000; ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        dividends.push_back(static_cast<double>(static_cast<std::int32_t>(state >> 32)));
    }
    // A remainder by a variable starts with the empty entry, which stands for the divisor 0.
    for (double dividend : dividends) {
        // A default Divisor gives +0 for every dividend, NaN and infinities included, never -0.
        double actual = static_cast<double>(marlun::Divisor{}.remainder(marlun::toInt32(dividend)));
        ASSERT_EQ(actual, 0.0);
        ASSERT_FALSE(std::signbit(actual));
    }
    for (std::int32_t divisor : divisors) {
        // of records the divisor it was built from, and its remainders must then agree with
        // applyNumbers across the whole dividend list.
        marlun::Divisor reciprocal = marlun::Divisor::of(divisor);
        ASSERT_EQ(reciprocal.divisor, divisor);
        for (double dividend : dividends) {
            double expected = marlun::applyNumbers<marlun::Operator::Remainder>(dividend, divisor);
            double actual = static_cast<double>(reciprocal.remainder(marlun::toInt32(dividend)));
            // The sign is checked on its own because == treats -0 and 0 as equal.
            ASSERT_EQ(std::signbit(actual), std::signbit(expected)) << dividend << " % " << divisor;
            ASSERT_EQ(actual, expected) << dividend << " % " << divisor;
        }
    }
}

// Two whole numbers take the integer path only when it gives exactly the double result: the same
// number, never a -0, and nothing past 2^53 (sums that would round, products that overflow).
TEST(Operators, IntegerArithmeticMatchesDoubles) {
    constexpr std::int64_t kLimit = marlun::kExactIntegerLimit;
    std::vector<std::int64_t> operands = {
        0,          1,           -1,       2,          -2,        3,
        7,          -7,          94906267, 3037000500, kLimit,    -kLimit,
        kLimit - 1, -kLimit + 1, 1 << 26,  -(1 << 26), INT32_MAX, INT32_MIN};
    std::uint64_t state = 777;
    for (int i = 0; i < 300; ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        // raw is a nonnegative draw below the limit. Two draws in three are cut below 100000, so
        // many pairs are small enough for the integer path to accept them.
        auto raw = static_cast<std::int64_t>(state >> 10) % kLimit;
        operands.push_back(i % 3 == 0 ? raw : raw % 100000);
    }
    // op returns false when it declines. When it accepts, its result must equal the double result
    // exactly and lie within the limit, and the double result must not be -0, which an integer
    // cannot hold.
    auto check = [](auto op, auto applyDouble, std::int64_t left, std::int64_t right) {
        std::int64_t whole = 0;
        if (!op(left, right, whole)) {
            return; // the double path decides
        }
        double expected = applyDouble(static_cast<double>(left), static_cast<double>(right));
        ASSERT_FALSE(std::signbit(expected) && expected == 0.0) << left << ", " << right;
        ASSERT_LE(std::abs(whole), marlun::kExactIntegerLimit) << left << ", " << right;
        ASSERT_EQ(static_cast<double>(whole), expected) << left << ", " << right;
    };
    for (std::int64_t left : operands) {
        for (std::int64_t right : operands) {
            check(marlun::applyIntegers<marlun::Operator::Add>,
                  marlun::applyNumbers<marlun::Operator::Add>, left, right);
            check(marlun::applyIntegers<marlun::Operator::Subtract>,
                  marlun::applyNumbers<marlun::Operator::Subtract>, left, right);
            check(marlun::applyIntegers<marlun::Operator::Multiply>,
                  marlun::applyNumbers<marlun::Operator::Multiply>, left, right);
            check(marlun::applyIntegers<marlun::Operator::Divide>,
                  marlun::applyNumbers<marlun::Operator::Divide>, left, right);
        }
    }
    std::int64_t whole = 0;
    // 0 * -5 and 0 / -5 are -0 as doubles, so the integer path declines them. 0 * 5 is taken and
    // gives 0.
    EXPECT_FALSE(marlun::applyIntegers<marlun::Operator::Multiply>(0, -5, whole)); // -0
    EXPECT_FALSE(marlun::applyIntegers<marlun::Operator::Divide>(0, -5, whole));   // -0
    // kLimit + 1 goes past the exact range, and 3037000500 squared goes past it as well, so both
    // are declined.
    EXPECT_FALSE(marlun::applyIntegers<marlun::Operator::Add>(kLimit, 1, whole));
    EXPECT_FALSE(marlun::applyIntegers<marlun::Operator::Multiply>(3037000500, 3037000500, whole));
    EXPECT_TRUE(marlun::applyIntegers<marlun::Operator::Multiply>(0, 5, whole));
    EXPECT_EQ(whole, 0);
}

namespace {

// The written-out products stand in for compiler builtins elsewhere: they must agree with them.
TEST(Arithmetic, PortableProductsAgreeWithTheBuiltins) {
    // 3037000499 squared fits in int64 and 3037000500 squared does not, so this pair sits on the
    // overflow edge. The int64 ends and their halves surround it.
    const std::int64_t values[] = {0,
                                   1,
                                   -1,
                                   3,
                                   -7,
                                   3037000499,
                                   3037000500,
                                   -3037000500,
                                   INT64_MAX,
                                   INT64_MIN,
                                   INT64_MAX / 2,
                                   INT64_MIN / 2,
                                   std::int64_t{1} << 53,
                                   -(std::int64_t{1} << 62)};
    for (std::int64_t a : values) {
        for (std::int64_t b : values) {
            SCOPED_TRACE(std::to_string(a) + " * " + std::to_string(b));
            std::int64_t builtin = 0;
            std::int64_t portable = 0;
            bool overflows = __builtin_mul_overflow(a, b, &builtin);
            // The portable result is compared only when no overflow happened, since after an
            // overflow only the flag is required to match.
            EXPECT_EQ(marlun::portableMulOverflow(a, b, portable), overflows);
            if (!overflows) {
                EXPECT_EQ(portable, builtin);
            }
            auto ua = static_cast<std::uint64_t>(a);
            auto ub = static_cast<std::uint64_t>(b);
            // A 128-bit product gives the exact high word to compare against. __extension__ keeps
            // pedantic builds from rejecting the type.
            __extension__ typedef unsigned __int128 Wide;
            EXPECT_EQ(marlun::portableMulHigh(ua, ub),
                      static_cast<std::uint64_t>((static_cast<Wide>(ua) * ub) >> 64));
        }
    }
}

} // namespace
