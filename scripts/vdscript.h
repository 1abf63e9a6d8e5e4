#pragma once
// The video-tool script vdscript.vcf of the head job: audio to input.wav, then two XviD passes of
// input.avs to input.avi.
#include <string>

#include "jobs/job.h"
#include "platform/textfile.h"

// Writes the whole script into `out` (opened and closed by the caller). `workdir` is the job's
// working folder ending in '/', `appdir` the program folder holding xvid.res. Everything that
// can fail before the first line does: the codec settings template (InOutError), a working
// folder too long for the codec settings, a frame rate whose 10000-fold leaves the 32-bit
// range, a path that the script could not carry (RendavoError); the file then stays empty.
void VDwrite(TextFile& out, const Tjobsrec& head, const std::string& workdir, const std::string& appdir);
