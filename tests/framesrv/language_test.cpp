/*
 * Checks the framesrv script interpreter end to end: each script runs in a fresh interpreter with
 * a 720x576 FakeClip bound to clip, and the tests compare its result or its full error message.
 * Value cases must match both the kind of value and the value; error cases must match the text
 * after the file name, line number included. Two further tests check that deep nesting and
 * unbounded string growth end in a ScriptError instead of exhausting the stack or memory.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/framesrv/fake_clip.h"
#include "tools/framesrv/interpreter.h"

namespace {

using framesrv::Value;

// The script name given here starts every error message, which the error cases rely on.
Value run(const std::string& text) {
    framesrv::Interpreter interpreter("test.avs", "");
    framesrv::add_value_functions(interpreter);
    interpreter.set_variable("clip", framesrv::ClipPtr(std::make_shared<FakeClip>(720, 576)));
    return interpreter.run(text);
}

struct ValueCase {
    const char* text;
    Value expected;
};

class Values : public testing::TestWithParam<ValueCase> {};

TEST_P(Values, EvaluateTo) {
    const ValueCase& c = GetParam();
    Value got = run(c.text);
    // Kind first, so an int 3 where 3.0 is expected fails: float(3) must give a double and 7 / 2
    // an int.
    ASSERT_EQ(got.index(), c.expected.index()) << c.text << " gave a " << framesrv::type_name(got);
    if (std::holds_alternative<double>(got))
        EXPECT_DOUBLE_EQ(std::get<double>(got), std::get<double>(c.expected)) << c.text;
    else
        EXPECT_EQ(got, c.expected) << c.text;
}

// Integer division truncates toward zero (-7 / 2 is -3), round takes halves away from zero, floor
// goes down, names ignore case, and the last expression line is the result: in the final case y =
// 6 is an assignment, so x, 5, stays.
INSTANTIATE_TEST_SUITE_P(
    Expressions, Values,
    testing::Values(
        ValueCase{"1 + 2 * 3", 7}, ValueCase{"(1 + 2) * 3", 9}, ValueCase{"10 - 4 - 3", 3},
        ValueCase{"7 / 2", 3}, ValueCase{"-7 / 2", -3}, ValueCase{"7.0 / 2", 3.5}, ValueCase{"4.0/3.0", 4.0 / 3.0},
        ValueCase{"- 2 + 5", 3}, ValueCase{"-(2 * 3)", -6}, ValueCase{"-1.5", -1.5}, ValueCase{".5 + 1", 1.5},
        ValueCase{"1 < 2 && 2 <= 2", true}, ValueCase{"3 > 4 || 4 >= 4", true}, ValueCase{"1 == 1.0", true},
        ValueCase{"2 != 2", false}, ValueCase{"\"a\" == \"a\"", true}, ValueCase{"true && !false", true},
        // The right side of a decided || or && is not evaluated, unknown names and all.
        ValueCase{"true || nothing", true}, ValueCase{"false && nothing", false},
        ValueCase{"1 > 2 ? 10 : 1 < 2 ? 20 : 30", 20}, ValueCase{"\"C:\\dir\\\" + \"x.avi\"", std::string("C:\\dir\\x.avi")},
        ValueCase{"float(3)", 3.0}, ValueCase{"round(2.5)", 3}, ValueCase{"round(261.82)", 262},
        ValueCase{"round(-2.5)", -3}, ValueCase{"floor(7 / 2)", 3}, ValueCase{"floor(-0.5)", -1},
        ValueCase{"width(clip) + height(clip)", 1296}, ValueCase{"Width(CLIP)", 720},
        ValueCase{"a = 2\r\nA * 3\r\n", 6}, ValueCase{"# comment\n\n  x = 1 # why\nx\n", 1},
        ValueCase{"1\n2", 2}, ValueCase{"x = 5\nx\ny = 6\n", 5}));

struct ErrorCase {
    const char* text;
    const char* message; // the whole text after "test.avs, "
};

class Errors : public testing::TestWithParam<ErrorCase> {};

TEST_P(Errors, NameTheLine) {
    const ErrorCase& c = GetParam();
    // Other exception types are not caught and fail the test on their own.
    try {
        run(c.text);
        ADD_FAILURE() << c.text << " evaluated";
    } catch (const framesrv::ScriptError& error) {
        EXPECT_EQ(error.what(), std::string("test.avs, ") + c.message) << c.text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, Errors,
    testing::Values(
        ErrorCase{"1 +", "line 1: expected a value, found the end of the script"},
        ErrorCase{"x = 1\n\ny = (1 + 2\n", "line 3: expected ')' to close '(', found the end of the line"},
        ErrorCase{"\n\nfoo(1)", "line 3: unknown function 'foo'"},
        ErrorCase{"a = 1\nb", "line 2: unknown variable 'b'"},
        ErrorCase{"1 / 0", "line 1: division by zero"},
        ErrorCase{"2147483647 + 1", "line 1: integer overflow"},
        ErrorCase{"-2147483647 - 2", "line 1: integer overflow"},
        ErrorCase{"3000000000", "line 1: integer 3000000000 is out of range"},
        ErrorCase{"\"abc\n", "line 1: unterminated string"},
        ErrorCase{"1 ? 2 : 3", "line 1: the condition of '? :' must be a bool, not int"},
        ErrorCase{"1 && true", "line 1: '&&' needs bools, not int"},
        ErrorCase{"clip + 1", "line 1: cannot apply '+' to clip and int"},
        ErrorCase{"\"a\" < 1", "line 1: cannot apply '<' to string and int"},
        ErrorCase{"true ? 1", "line 1: expected ':' in a '? :' expression, found the end of the script"},
        ErrorCase{"1 2", "line 1: expected the end of the line, found '2'"},
        ErrorCase{"1.2.3", "line 1: malformed number '1.2.'"},
        ErrorCase{"x = @", "line 1: unexpected character '@'"},
        ErrorCase{"x = \"a\x01\"\ny \x01", "line 2: unexpected character '\\x01'"},
        ErrorCase{"true = 1", "line 1: cannot assign to 'true'"},
        ErrorCase{"a = 1", "line 1: the script has no result: its last expression must be a clip"},
        ErrorCase{"", "line 1: the script has no result: its last expression must be a clip"},
        ErrorCase{"width(1)", "line 1: width: argument 'clip' must be a clip, not int"},
        ErrorCase{"width()", "line 1: width: argument 'clip' is missing"},
        ErrorCase{"width(clip, clip)", "line 1: width: takes at most 1 arguments"},
        ErrorCase{"width(clop=clip)", "line 1: width: unknown argument 'clop'"},
        ErrorCase{"LanczosResize(clip, x=1, 2)", "line 1: LanczosResize: a positional argument follows a named one"},
        ErrorCase{"LanczosResize(clip, 0, 240)", "line 1: LanczosResize: size 0x240 is not between 1 and 16384"},
        ErrorCase{"round(float(2147483647) * 2.0)", "line 1: round: value is out of the int range"},
        ErrorCase{"floor(0.0 / 0.0)", "line 1: floor: value is out of the int range"}));

// Any text ends in a value or an error: nesting too deep for the stack is refused, not followed.
TEST(Parser, RefusesNestingDeeperThanTheStackCanTake) {
    // A hundred thousand opening brackets, unary minuses or pluses in a row must each be refused.
    for (const std::string& text : {std::string(100000, '(') + "1", std::string(100000, '-') + "1",
                                    "1" + std::string(100000, '+') + "1"}) {
        EXPECT_THROW(run(text), framesrv::ScriptError);
    }
    // A flat chain of 100000 additions is refused as well.
    std::string chain = "1";
    for (int i = 0; i < 100000; ++i) chain += "+1";
    EXPECT_THROW(run(chain), framesrv::ScriptError);
    // Thirty levels of brackets stay within the limit and evaluate normally.
    std::string moderate = "x = ";
    for (int i = 0; i < 30; ++i) moderate += "(";
    moderate += "1";
    for (int i = 0; i < 30; ++i) moderate += ")";
    EXPECT_EQ(run(moderate + "\nx"), Value(1));
}

// A short script that keeps doubling a string must end in an error, not in exhausted memory.
TEST(Interpreter, RefusesAStringThatKeepsGrowing) {
    std::string text = "a = \"0123456789abcdef\"\n";
    // Forty doublings would reach 16 times 2^40 bytes if nothing stopped them.
    for (int i = 0; i < 40; ++i) text += "a = a + a\n";
    try {
        // clip ends the script, so its only error can come from the string lines.
        run(text + "clip");
        ADD_FAILURE() << "evaluated";
    } catch (const framesrv::ScriptError& error) {
        // 16 bytes doubled on lines 2 to 17 make 1 MiB, the longest string a script may build.
        EXPECT_EQ(error.what(), std::string("test.avs, line 18: string longer than 1048576 bytes"));
    }
}

} // namespace
