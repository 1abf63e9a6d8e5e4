#pragma once
// The two per-pass codec settings records of a job: copies of the template xvid.res in the
// program folder with pass, bitrate and statistics path patched in, each as base64 text.
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/codec_template.h"

// The template's first codec_settings::kSize bytes; bytes beyond them are ignored. Raises
// InOutError: missing "File not found", unreadable "File access denied", shorter "Read beyond
// end of file".
codec_settings::Record ReadCodecTemplate(const std::string& path);

// The two-pass statistics file among the job's intermediate files.
std::string StatisticsPath(std::string_view workdir);

// Raises RendavoError when the path would not leave the template's terminating zero inside the
// path field: a longer one would run into the encoder settings behind it.
void CheckStatisticsPath(std::string_view path);

// A copy of the template with byte 0 set to `pass`, bytes 4 and 5 to the bitrate (low byte
// first) and the path's bytes from offset 12 on. No zero is written behind the path, so it ends
// where the template's zeros begin. The path must have passed CheckStatisticsPath.
codec_settings::Record PatchCodecRecord(const codec_settings::Record& record, std::uint8_t pass,
                                        std::uint16_t bitrate, std::string_view stats_path);

struct CodecSettingsTexts {
    std::string pass1; // base64 of the first-pass record, 4712 characters
    std::string pass2; // base64 of the second-pass record
};

// Reads `appdir`/xvid.res and makes both texts for a job with this working folder (ending in
// '/') and bitrate. Raises the template's InOutError or CheckStatisticsPath's refusal.
CodecSettingsTexts PrepareCodecSettings(const std::string& appdir, const std::string& workdir, std::uint16_t bitrate);
