#pragma once
// "Save audio and video presets as default": what the main window's preset controls show,
// stored as the defaults for the next start.
#include <string>

class SettingsStore;

// The controls' texts and selections as they are shown, enabled or not.
struct ShownPresets {
    std::string bitrate;  // Edit3, as typed
    std::string width;    // Edit4
    std::string height;   // Edit5
    int heightfixed = 0;  // RadioGroup1's selected index (-1 for none)
    int nrqualmode = 0;   // RadioGroup2's selected index
    std::string quality;  // Edit7, with the locale's separator
    std::string nrbitrate; // Edit6
    bool nr2pass = false; // CheckBox2
    int convertfps = 0;   // RadioGroup3's selected index
    std::string fps;      // Edit8, as typed
};

// Sets the ten preset keys without checking anything (an empty text removes its key) and saves
// the store once (SettingsSavePath). The tool-path keys are not touched.
void WritePresets(SettingsStore& store, const std::string& appdir, const ShownPresets& shown);
