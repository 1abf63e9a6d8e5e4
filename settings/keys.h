/*
 * Keeps the setting key spellings in one place, so the loading and the preset writer use the same
 * ones; the store matches them ignoring ASCII case.
 */
#pragma once
// The keys of rendavo.ini. Stored files depend on these spellings.
#include <string_view>

namespace settings_keys {
inline constexpr std::string_view bitrate = "bitrate";
inline constexpr std::string_view width = "width";
inline constexpr std::string_view height = "height";
inline constexpr std::string_view heightfixed = "heightfixed";
// These three path keys are not among the ten that WritePresets sets.
inline constexpr std::string_view virtualdubpath = "virtualdubpath";
inline constexpr std::string_view neropath = "neropath";
inline constexpr std::string_view mp4boxpath = "mp4boxpath";
inline constexpr std::string_view nrqualmode = "nrqualmode";
inline constexpr std::string_view nrquality = "nrquality";
inline constexpr std::string_view nrbitrate = "nrbitrate";
inline constexpr std::string_view nr2pass = "nr2pass";
inline constexpr std::string_view convertfps = "convertfps";
inline constexpr std::string_view fps = "fps";
} // namespace settings_keys
