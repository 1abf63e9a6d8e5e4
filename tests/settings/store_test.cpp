/*
 * Tests the settings store's line model. Text is split into lines at CR, LF or CRLF and cut at the
 * first NUL byte. find and value look up the first line whose part before the first '=' equals the
 * key, ignoring case. set rewrites or appends a line, and set with an empty value removes it. save
 * writes every line ending in CRLF, and a failing load or save throws an InOutError naming the
 * path.
 */
#include "settings/store.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "tests/support/temp_folder.h"

namespace {

using Lines = std::vector<std::string>;

// Builds a store by joining the lines with LF and passing them through assign_text, so every
// lookup case also goes through the splitting.
SettingsStore store_of(const Lines& lines) {
    SettingsStore store;
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    store.assign_text(text);
    return store;
}

TEST(SettingsStore, LooksUpTheFirstLineWhoseNameMatches) {
    struct Case {
        Lines lines;
        const char* key;
        std::optional<std::string> expected;
    };
    // Names match whole and regardless of case: 'bitrates' and 'bitrat' both miss 'bitrate', while
    // a value keeps its leading space.
    const Case cases[] = {
        {{"BITRATE=200"}, "bitrate", "200"},
        {{"bitrate =200"}, "bitrate", std::nullopt},       // the name is not trimmed
        {{"bitrate= 200"}, "bitrate", " 200"},
        {{"fps=25", "fps=30"}, "fps", "25"},
        {{"x=a=b"}, "x", "a=b"},                            // value after the first "="
        {{"x=a=b"}, "x=a", std::nullopt},
        {{"bitrate"}, "bitrate", std::nullopt},             // a line without "=" has no name
        {{"bitrate="}, "bitrate", ""},
        {{"bitrates=1", "bitrat=2"}, "bitrate", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto store = store_of(c.lines);
        EXPECT_EQ(store.find(c.key), c.expected) << c.lines.front() << " / " << c.key;
        // value returns an empty string where find returns nothing, so it cannot tell a missing
        // key from an empty value such as 'bitrate='.
        EXPECT_EQ(store.value(c.key), c.expected.value_or("")) << c.lines.front() << " / " << c.key;
    }
}

TEST(SettingsStore, SetAndRemoveTouchOnlyTheFirstMatchingLine) {
    // The first match is 'FPS=25'. set rewrites it with the key spelled as passed, giving
    // 'fps=19', and leaves the later 'fps=30' alone.
    auto store = store_of({"; comment", "FPS=25", "no equals sign", "fps=30", "other=1"});

    store.set("fps", "19");
    EXPECT_EQ(store.lines(), (Lines{"; comment", "fps=19", "no equals sign", "fps=30", "other=1"}));

    // A key that no line names is appended as the new last line.
    store.set("bitrate", "176");
    EXPECT_EQ(store.lines(), (Lines{"; comment", "fps=19", "no equals sign", "fps=30", "other=1", "bitrate=176"}));

    // An empty value deletes the first matching line instead of leaving 'fps='. The following
    // 'fps=30' then becomes the line that find returns.
    store.set("fps", "");
    EXPECT_EQ(store.lines(), (Lines{"; comment", "no equals sign", "fps=30", "other=1", "bitrate=176"}));

    // Removing a key that is absent leaves the lines unchanged.
    store.set("missing", "");
    EXPECT_EQ(store.lines(), (Lines{"; comment", "no equals sign", "fps=30", "other=1", "bitrate=176"}));
}

TEST(SettingsStore, SplitsTextAtEveryKindOfLineEnd) {
    // A CR LF pair is one line end and LF CR is two. A final line end adds no empty line. Text
    // after the first NUL byte is dropped, so input starting with NUL gives no lines at all.
    const std::pair<std::string, Lines> cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"a\n\rb", {"a", "", "b"}},           // LF then CR is two line ends
        {"a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"\r\n", {""}},
        {std::string("a=1\r\nb=2\0c=3\r\n", 14), {"a=1", "b=2"}},
        {std::string("\0a=1", 4), {}},
    };
    for (const auto& [text, expected] : cases) {
        SettingsStore store;
        store.assign_text(text);
        EXPECT_EQ(store.lines(), expected) << testing::PrintToString(text);
    }
}

TEST(SettingsStore, SaveWritesEveryLineWithCrLfAndLoadReadsItBack) {
    TempFolder dir;
    const std::string file = dir / "rendavo.ini";
    // The input mixes LF, CR and CRLF endings, and its last line has no ending.
    dir.write("rendavo.ini", "[junk]\nbitrate=176\rno equals\r\nlast");

    SettingsStore store;
    store.load(file);
    store.set("bitrate", "200");
    store.save(file);
    // Every line, including ones without '=', is written back in its place with a CRLF after it.
    EXPECT_EQ(dir.read("rendavo.ini"), "[junk]\r\nbitrate=200\r\nno equals\r\nlast\r\n");

    SettingsStore again;
    again.load(file);
    EXPECT_EQ(again.lines(), store.lines());

    SettingsStore empty;
    empty.save(file);
    // Saving an empty store leaves a zero-byte file.
    EXPECT_EQ(dir.read("rendavo.ini"), "");
}

TEST(SettingsStore, FileErrorsNameThePath) {
    TempFolder dir;
    // The folders above this path do not exist, so both opening for reading and creating fail.
    const std::string missing_folder = dir / "no/such/rendavo.ini";

    auto store = store_of({"kept=1"});
    try {
        store.load(missing_folder);
        FAIL() << "load did not fail";
    } catch (const InOutError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file " + missing_folder);
    }
    // A failed load keeps the lines that were in the store before.
    EXPECT_EQ(store.lines(), (Lines{"kept=1"}));

    try {
        store.save(missing_folder);
        FAIL() << "save did not fail";
    } catch (const InOutError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file " + missing_folder);
    }
}

} // namespace
