/*
 * Tests the conversions of setting texts. Whole numbers are trimmed of spaces, tabs and CR, then
 * read as signed decimals in the int range. Real numbers use the separator passed in. Flags
 * compare the trimmed text exactly. The program folder is the executable's folder without a
 * trailing slash.
 */
#include "settings/values.h"

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "settings/program_folder.h"

namespace {

TEST(SettingValues, WholeNumbersAreTrimmedDecimalsInTheIntRange) {
    const std::pair<const char*, int> good[] = {
        {"176", 176}, {"0176", 176}, {"+176", 176}, {" \t176\r", 176}, {"-1", -1}, {"2147483647", 2147483647},
    };
    for (const auto& [text, expected] : good) EXPECT_EQ(SettingWholeNumber(text), expected) << text;

    // Messages quote the trimmed text, so blank input shows as ''. '$10' is refused here, unlike
    // in StrToInt, and 2147483648 is one past the int maximum.
    const std::pair<const char*, const char*> bad[] = {
        {"", "'' is not a valid integer value"},
        {"   ", "'' is not a valid integer value"},
        {" 17x6 ", "'17x6' is not a valid integer value"},
        {"$10", "'$10' is not a valid integer value"},
        {"2147483648", "'2147483648' is not a valid integer value"},
        {"1 2", "'1 2' is not a valid integer value"},
        {"1.0", "'1.0' is not a valid integer value"},
    };
    for (const auto& [text, message] : bad) {
        try {
            SettingWholeNumber(text);
            ADD_FAILURE() << "converted " << text;
        } catch (const ConvertError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}

TEST(SettingValues, RealNumbersUseTheGivenSeparator) {
    // The same texts parse with either separator when written with that one; '+1e+0' has no
    // separator and parses under a comma.
    EXPECT_DOUBLE_EQ(SettingRealNumber("+0,25e+0", ','), 0.25);
    EXPECT_DOUBLE_EQ(SettingRealNumber(" +0.2e+0 ", '.'), 0.2);
    EXPECT_DOUBLE_EQ(SettingRealNumber("+1e+0", ','), 1.0);
    try {
        SettingRealNumber(" +0,2e+0", '.');
        FAIL() << "a comma converted under a point locale";
    } catch (const ConvertError& e) {
        EXPECT_EQ(std::string(e.what()), "'+0,2e+0' is not a valid floating point value");
    }
}

TEST(SettingValues, FlagsCompareExactlyAfterTrimming) {
    // Only surrounding blanks are dropped: '01' is not '1', '00' is not '0', and empty is not '0'.
    EXPECT_TRUE(SettingIs(" 1 ", "1"));
    EXPECT_FALSE(SettingIs("01", "1"));
    EXPECT_FALSE(SettingIs("00", "0"));
    EXPECT_FALSE(SettingIs("", "0"));
}

TEST(ProgramFolder, IsTheExecutablesFolderWithoutTrailingSlash) {
    EXPECT_EQ(ProgramFolderOf("/opt/rdvo/rendavo"), "/opt/rdvo");
    // An executable in the root gives an empty folder, and the settings path built from it still
    // begins with a single slash.
    EXPECT_EQ(ProgramFolderOf("/rendavo"), "");
    EXPECT_EQ(SettingsFilePath(ProgramFolderOf("/rendavo")), "/rendavo.ini");
}

} // namespace
