/*
 * Copies the shown preset controls into the store key by key and saves the whole store once. Lines
 * for other keys, including the tool paths, are written back as they were.
 */
#include "settings/presets_writer.h"

#include "settings/keys.h"
#include "settings/program_folder.h"
#include "settings/store.h"

void WritePresets(SettingsStore& store, const std::string& appdir, const ShownPresets& shown) {
    namespace keys = settings_keys;
    store.set(keys::bitrate, shown.bitrate);
    store.set(keys::width, shown.width);
    store.set(keys::height, shown.height);
    store.set(keys::heightfixed, std::to_string(shown.heightfixed));
    store.set(keys::nrqualmode, std::to_string(shown.nrqualmode));
    // The exponent keeps the form that the loading reads as a real number.
    store.set(keys::nrquality, "+" + shown.quality + "e+0");
    store.set(keys::nrbitrate, shown.nrbitrate);
    store.set(keys::nr2pass, shown.nr2pass ? "1" : "0");
    store.set(keys::convertfps, std::to_string(shown.convertfps));
    store.set(keys::fps, shown.fps);
    store.save(SettingsSavePath(appdir));
}
