#pragma once
// A clip read in order is decoded ahead on a thread of its own, so that decoding the next
// pictures overlaps whatever the reader does with the current one (cropping, resizing,
// encoding). Any other order reads the clip directly, as before.
#include <cstddef>

#include "tools/framesrv/clip.h"

namespace framesrv {

// `depth` pictures at most are decoded ahead, so memory stays flat whatever the clip's length.
ClipPtr read_ahead(ClipPtr clip, std::size_t depth);

} // namespace framesrv
