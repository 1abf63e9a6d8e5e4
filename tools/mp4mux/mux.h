#pragma once
// Copies tracks of other files, without re-encoding them, into one MP4 file whose index sits at
// the front, so that it plays while it is still downloading.
#include "tools/mp4mux/args.h"

namespace mp4mux {

// Throws std::runtime_error with the text of the failure; then nothing is left at request.output.
void mux(const Request& request);

} // namespace mp4mux
