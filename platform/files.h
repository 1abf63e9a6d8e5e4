#pragma once
// Questions about the file system that the queue, the settings and the runner all ask.
#include <string>

// A file that is not a folder exists at `path` (links are followed).
bool file_exists(const std::string& path);
bool folder_exists(const std::string& path);
// Both name the same existing file on disk (the same device and inode; links are followed).
bool same_existing_file(const std::string& a, const std::string& b);
