#pragma once
// The frame-server script input.avs of the head job.
#include <string>

#include "jobs/job.h"
#include "platform/textfile.h"

// Writes the whole script into `out` (opened and closed by the caller): the plugins from
// `appdir`/utils, the job's input decoded and cropped, then resized to the job's width and either
// a height computed from the cropped picture (heightfixed 0) or the job's height. Paths are
// written as they are; one that the script could not carry raises RendavoError before any line.
void AVSwrite(TextFile& out, const Tjobsrec& head, const std::string& appdir);
