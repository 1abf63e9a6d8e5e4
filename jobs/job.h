#pragma once
// One queued conversion: a snapshot of the file names and every preset at the moment of Add.
#include <cstdint>
#include <string>

struct Tjobsrec {
    std::string infile;        // input video path, trimmed
    std::string outfile;       // output MP4 path, trimmed
    std::uint16_t bitrate = 0; // average video bitrate, kbit/s (low 16 bits of what was typed)
    std::string width;         // frame width, decimal text
    std::uint8_t heightfixed = 0; // 0 automatic height, 1 fixed height (low 8 bits of the item index)
    std::string height;        // fixed frame height, decimal text (stored in both modes)
    std::uint8_t nrqualmode = 0;  // 0 audio bitrate mode, 1 audio quality mode
    std::string nrbitrate;     // audio bitrate in bit/s, decimal text ("64000")
    std::string nrquality;     // audio quality "0.1" .. "1", always with '.'
    bool nr2pass = false;      // audio two-pass
    std::uint8_t convertfps = 0;  // 0 keep the frame rate, 1 convert to fps
    std::string fps;           // target frame rate, decimal text

    bool operator==(const Tjobsrec&) const = default;
};

inline constexpr std::size_t kMaxJobs = 101;
