#include "platform/files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Saving the queue creates missing folders by walking up with folder_of, so the root and a bare
// name must end the walk rather than repeat themselves.
TEST(Files, FolderOfEndsAtTheRootAndAtABareName) {
    const struct {
        const char* path;
        const char* folder;
    } cases[] = {
        {"/home/u/out.mp4", "/home/u"},
        {"/out.mp4", "/"},
        {"out.mp4", "."},
        {"", "."},
        {"a/b/", "a/b"},
        {"/home", "/"},
    };
    for (const auto& c : cases) EXPECT_EQ(folder_of(c.path), c.folder) << c.path;
}

TEST(Files, FileTextIsTheWholeFileOrEmpty) {
    const std::string path = testing::TempDir() + "files_test_text";
    const std::string bytes("line\r\nwith a \0 byte\n", 20);
    std::ofstream(path, std::ios::binary) << bytes;
    EXPECT_EQ(file_text(path), bytes);
    std::remove(path.c_str());
    EXPECT_EQ(file_text(path), "");
    EXPECT_EQ(file_text(testing::TempDir()), "") << "a folder reads as nothing";
}

} // namespace
