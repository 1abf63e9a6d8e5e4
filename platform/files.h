#pragma once
// Questions about the file system that the queue, the settings and the runner all ask.
#include <string>

// A file that is not a folder exists at `path` (links are followed).
bool file_exists(const std::string& path);
bool folder_exists(const std::string& path);
// Both name the same existing file on disk (the same device and inode; links are followed).
bool same_existing_file(const std::string& a, const std::string& b);

// `path` made absolute against the process's current folder (which the program never changes);
// an absolute or empty path as it is, and `path` itself when the folder cannot be read.
std::string absolute_path(const std::string& path);

// The folder part of `path`: "." when it names no folder, "/" for a file in the root.
std::string folder_of(const std::string& path);

// The whole content of a file; empty when it cannot be read.
std::string file_text(const std::string& path);
