#pragma once
// The file and folder services the runner needs, over the system calls.
#include <string>

#include "platform/files.h"

// These raise the InOutError the user sees. A working folder is made for the user alone.
void create_folder(const std::string& path);

// False when `path` is a symbolic link, or a folder that belongs to another user; judged
// without following links. A path with nothing there is safe: the job creates it.
bool working_folder_is_safe(const std::string& path);

// The six files a job leaves in its working folder, in the order they are deleted.
inline constexpr const char* kIntermediateFiles[] = {
    "codec", "input.avi", "input.avs", "output_aac.mp4", "vdscript.vcf", "input.wav",
};

// Deletes the intermediate files in `workdir` (which ends in '/'); with `removefolder` 1 also
// the folder itself, when at least one of them was there. Failed deletions are ignored: a tool
// may still hold a file, and an emptied folder that cannot go does no harm.
void deleteintermedfiles(const std::string& workdir, unsigned char removefolder);

// Removes what a tool with process id `pid` left under a temporary name in `folder`: the
// names ending in ".tmp<pid>-<n>" that the bundled tools write before they rename a result
// into place. Nothing else is touched.
void remove_tool_temporaries(const std::string& folder, int pid);
