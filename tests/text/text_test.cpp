/*
 * Tests the text helpers. strreplace is checked against its resume rule. escapecyrillic writes
 * covered Cyrillic letters as backslash-x escapes of their UTF-8 bytes. StrToInt reads decimals
 * and $-prefixed hex. StrToFloat accepts only the separator it is given, and FloatToStrGeneral
 * output must read back to the same tenth.
 */
#include "text/text.h"

#include <gtest/gtest.h>

#include "platform/errors.h"

namespace {

struct ReplaceCase {
    const char* search;
    const char* replacement;
    const char* source;
    const char* expected;
};

TEST(StrReplace, FollowsTheResumeRule) {
    // The search goes on in the rewritten text. Removing 'ab' from 'xaabb' leaves 'xab', whose new
    // 'ab' also goes. Replacing 'aa' with 'baa' in 'aaa' gives 'babaa', because the second match
    // lies partly inside the first replacement. An empty search inserts before each character but
    // not at the end, and 'A' does not match 'a'.
    const ReplaceCase cases[] = {
        {"\\", "\\\\", "C:\\a b\\c.avi", "C:\\\\a b\\\\c.avi"},
        {"\\", "\\\\", "\\\\srv", "\\\\\\\\srv"},
        {"A", "b", "aA", "ab"},
        {"aa", "X", "aaa", "Xa"},
        {"aa", "X", "aaaa", "XX"},
        {"longer", "X", "long", "long"},
        {"zz", "X", "abc", "abc"},
        {"a", "X", "", ""},
        {"", "X", "abc", "XaXbXc"},
        {"", "X", "", ""},
        {"", "", "abc", "abc"},
        {"ab", "", "xaabb", "x"},
        {"aa", "baa", "aaa", "babaa"},
        {",", ".", "0,2", "0.2"},
        {".", ",", "0.2", "0,2"},
        {"/opt/p", "", "/opt/p/tools/x.exe", "/tools/x.exe"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(strreplace(c.search, c.replacement, c.source), c.expected)
            << "search '" << c.search << "' replacement '" << c.replacement << "' source '" << c.source << "'";
}

TEST(EscapeCyrillic, SpellsTheCoveredLettersAsByteEscapes) {
    // Covered letters become one four-character escape per UTF-8 byte. Є and ї are outside the
    // covered ranges and pass unchanged, as does an incomplete byte sequence.
    const std::pair<std::string, std::string> cases[] = {
        {"C\u0410\u044f", "C\\xd0\\x90\\xd1\\x8f"},          // А я
        {"\u0401\u0451", "\\xd0\\x81\\xd1\\x91"},             // Ё ё
        {"\u043f\u0440", "\\xd0\\xbf\\xd1\\x80"},             // п р, the ends of the two ranges
        {"\u0439", "\\xd0\\xb9"},                             // й
        {"\u0404\u0457", "\u0404\u0457"},                     // Є ї lie outside the table
        {"plain/path.avi", "plain/path.avi"},
        {"", ""},
        {"\xd0", "\xd0"},                                     // a lone lead byte stays
        {"/v/\u0412\u0438/rdvo/", "/v/\\xd0\\x92\\xd0\\xb8/rdvo/"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(escapecyrillic(input), expected) << input;
    // 'C' plus four escapes of four characters each gives 17.
    EXPECT_EQ(escapecyrillic("C\u0410\u044f").size(), 17u);
}

TEST(EscapeCyrillic, EscapesAreNotDoubledWhenBackslashesAreDoubledFirst) {
    // Backslashes are doubled before escaping, so the backslashes inside the new escapes stay
    // single.
    EXPECT_EQ(escapecyrillic(strreplace("\\", "\\\\", "D:\\\u0412\u0438\\rdvo\\")),
              "D:\\\\\\xd0\\x92\\xd0\\xb8\\\\rdvo\\\\");
}

TEST(StrToInt, ReadsDecimalAndDollarHexInTheSignedRange) {
    // After '$' the hex is read as 32 bits, so $FFFFFFFF becomes -1, while a decimal must fit the
    // signed range.
    const std::pair<const char*, int> good[] = {
        {"0176", 176}, {"  42", 42}, {"-1", -1}, {"+7", 7}, {"$10", 16}, {"$FFFFFFFF", -1},
        {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
    };
    for (const auto& [text, value] : good) EXPECT_EQ(StrToInt(text), value) << text;

    // Leading blanks are allowed but trailing ones are not: '  42' passes and '42 ' fails. A lone
    // '$', '0x' hex and overflow in either form are refused.
    for (const char* bad : {"", " ", "17x6", "42 ", "2147483648", "-2147483649", "$", "$100000000", "1.5", "- 1", "0x10"}) {
        try {
            StrToInt(bad);
            ADD_FAILURE() << "accepted '" << bad << "'";
        } catch (const ConvertError& e) {
            EXPECT_EQ(e.what(), "'" + std::string(bad) + "' is not a valid integer value");
        }
    }
}

TEST(StrToFloat, ReadsOnlyTheGivenSeparator) {
    EXPECT_DOUBLE_EQ(StrToFloat("+0,2e+0", ','), 0.2);
    EXPECT_DOUBLE_EQ(StrToFloat("+0.2e+0", '.'), 0.2);
    EXPECT_DOUBLE_EQ(StrToFloat(" -3 ", '.'), -3.0);
    // A point under a comma separator is refused, as are empty text and an exponent without
    // digits.
    EXPECT_THROW(StrToFloat("+0.2e+0", ','), ConvertError);
    EXPECT_THROW(StrToFloat("", '.'), ConvertError);
    EXPECT_THROW(StrToFloat("1e", '.'), ConvertError);
}

TEST(FloatToStrGeneral, QualityTextsUnderBothSeparators) {
    // For 0.1 to 1.0 in tenths, the point form is the short text, '0.3' rather than the full
    // binary expansion, and the comma form differs only in its separator.
    for (int position = 1; position <= 10; ++position) {
        const std::string point = FloatToStrGeneral(position * 0.1, '.');
        EXPECT_EQ(point, position == 10 ? "1" : "0." + std::to_string(position));
        EXPECT_EQ(FloatToStrGeneral(position * 0.1, ','), strreplace(".", ",", point));
        // The stored text reads back to the position it was made from.
        EXPECT_EQ(static_cast<int>(StrToFloat("+" + point + "e+0", '.') * 10), position);
    }
}

} // namespace
