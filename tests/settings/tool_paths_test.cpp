/*
 * Tests how tool paths are stored relative to the program folder. ResolveToolPath tries a stored
 * path as given, then under the program folder, and returns the first one that is an existing file
 * that is not a folder. StoredToolPath drops the program folder from the front of an entered path.
 * WriteToolPaths first checks all three entered paths. It then handles each tool in turn: it
 * updates the shown field, sets or removes that tool's key, and saves the settings file in the
 * program folder.
 */
#include "settings/tool_paths.h"

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "settings/store.h"
#include "tests/support/temp_folder.h"

namespace {

// Relative stored paths count from the current folder, so the test sets one and puts it back.
class CurrentFolder {
public:
    // Remembers the current folder before switching, so the destructor can return to it even when
    // an assertion ends the test early.
    explicit CurrentFolder(const std::string& path) : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~CurrentFolder() { std::filesystem::current_path(saved_); }

private:
    std::filesystem::path saved_;
};

TEST(ResolveToolPath, TriesThePathAsItIsThenUnderTheProgramFolder) {
    TempFolder program, elsewhere, cwd;
    const std::string app = program.path();
    const std::string bundled = program.write("tools/MP4Box.exe");
    std::filesystem::create_directories(program / "tools/folder.exe");
    const std::string outside = elsewhere.write("MP4Box.exe");
    cwd.write("tools/NeroAACEnc.exe");
    // From here on, a relative stored path that exists under cwd is found without the program
    // folder.
    CurrentFolder in(cwd.path());

    // '/tools/...' and 'tools/...' both resolve to the same file under the program folder. A path
    // found as given is returned as given, so the hit in the current folder stays relative.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"/tools/MP4Box.exe", bundled},
        {"tools/MP4Box.exe", bundled},
        {outside, outside},
        {"tools/NeroAACEnc.exe", "tools/NeroAACEnc.exe"},  // found in the current folder, kept relative
        {"/tools/NeroAACEnc.exe", std::nullopt},
        {elsewhere / "missing.exe", std::nullopt},          // an absolute path is not tried under appdir
        {"tools/folder.exe", std::nullopt},                 // a folder is not a tool
        {"", std::nullopt},                                 // appdir itself is a folder
    };
    for (const auto& [stored, expected] : cases) EXPECT_EQ(ResolveToolPath(stored, app), expected) << stored;
}

TEST(ResolveToolPath, ProgramInTheRootFolderHasAnEmptyAppdir) {
    TempFolder dir;
    const std::string tool = dir.write("x.exe");
    // With an empty program folder, an absolute stored path is still found as it stands.
    EXPECT_EQ(ResolveToolPath(tool, ""), tool);
    // An empty stored path with an empty program folder names no file.
    EXPECT_EQ(ResolveToolPath("", ""), std::nullopt);
}

TEST(StoredToolPath, DropsOnlyTheLeadingProgramFolder) {
    struct Case {
        const char* appdir;
        const char* entered;
        const char* stored;
    };
    // Only the program folder at the very start, matched with case, is removed, and only once. A
    // folder that merely starts with the same name (/opt/Rdvo2), a leading space, a relative path
    // or a later repeat leaves the text as entered.
    const Case cases[] = {
        {"/opt/Rdvo", "/opt/Rdvo/tools/MP4Box.exe", "/tools/MP4Box.exe"},
        {"/opt/Rdvo", "/opt/Rdvo2/MP4Box.exe", "/opt/Rdvo2/MP4Box.exe"},
        {"/opt/Rdvo", "/opt/rdvo/tools/MP4Box.exe", "/opt/rdvo/tools/MP4Box.exe"},
        {"/opt/Rdvo", "/opt/Rdvo/x/opt/Rdvo/MP4Box.exe", "/x/opt/Rdvo/MP4Box.exe"},
        {"/opt/Rdvo", "tools/MP4Box.exe", "tools/MP4Box.exe"},
        {"/opt/Rdvo", " /opt/Rdvo/MP4Box.exe", " /opt/Rdvo/MP4Box.exe"},
        {"/opt/Rdvo", "", ""},
        {"", "/tools/x.exe", "/tools/x.exe"},
    };
    for (const auto& c : cases) EXPECT_EQ(StoredToolPath(c.entered, c.appdir), c.stored) << c.entered;
}

TEST(WriteToolPaths, FieldsTakeTheTextKeysTheStoredFormAndEmptyRemovesTheKey) {
    TempFolder program;
    const std::string app = program.path();
    SettingsStore store;
    // The store begins with an old key for the second tool and one unrelated line.
    store.assign_text("neropath=/old/NeroAACEnc.exe\r\nother=1\r\n");
    ToolPaths fields{"old vd", "old nero", "old box"};

    // The second path is empty, so its existing key is removed rather than stored empty. The first
    // path lies under the program folder and is stored without it. The third is stored as entered.
    WriteToolPaths(store, app, {app + "/tools/VirtualDub.exe", "", "/usr/bin/MP4Box.exe"}, fields);

    // The fields receive the paths as entered, not the shortened stored forms.
    EXPECT_EQ(fields, (ToolPaths{app + "/tools/VirtualDub.exe", "", "/usr/bin/MP4Box.exe"}));
    // The unrelated line keeps its place, and keys not found are appended in tool order.
    EXPECT_EQ(program.read("rendavo.ini"),
              "other=1\r\nvirtualdubpath=/tools/VirtualDub.exe\r\nmp4boxpath=/usr/bin/MP4Box.exe\r\n");
}

TEST(WriteToolPaths, AFailingSaveStopsAtTheToolItWasWriting) {
    TempFolder program;
    // A folder standing where the settings file belongs makes every save fail.
    std::filesystem::create_directories(program / "rendavo.ini"); // cannot be created as a file
    SettingsStore store;
    ToolPaths fields{"old vd", "old nero", "old box"};

    try {
        WriteToolPaths(store, program.path(), {"/a/VirtualDub.exe", "/a/NeroAACEnc.exe", "/a/MP4Box.exe"}, fields);
        FAIL() << "the save did not fail";
    } catch (const InOutError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file " + program / "rendavo.ini");
    }
    // The first tool's field and key were already changed when its save threw; the other two tools
    // were never reached.
    EXPECT_EQ(fields, (ToolPaths{"/a/VirtualDub.exe", "old nero", "old box"}));
    EXPECT_EQ(store.text(), "virtualdubpath=/a/VirtualDub.exe\r\n");
}

TEST(WriteToolPaths, APathWithALineBreakIsRefusedBeforeAnythingIsStored) {
    TempFolder program;
    SettingsStore store;
    store.assign_text("neropath=/old/NeroAACEnc.exe\r\n");
    ToolPaths fields{"old vd", "old nero", "old box"};

    // A line break in any one path makes the call throw before the first tool is handled, so
    // fields, store and disk stay as they were.
    EXPECT_THROW(WriteToolPaths(store, program.path(), {"/a/VirtualDub.exe", "/a/x\nmp4boxpath=/evil", ""}, fields),
                 RendavoError);
    EXPECT_EQ(fields, (ToolPaths{"old vd", "old nero", "old box"}));
    EXPECT_EQ(store.text(), "neropath=/old/NeroAACEnc.exe\r\n");
    EXPECT_FALSE(std::filesystem::exists(program / "rendavo.ini"));
}

} // namespace
