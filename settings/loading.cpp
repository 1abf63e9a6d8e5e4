/*
 * Applies a loaded settings store to the main window's preset controls and resolves the tool
 * paths, collecting problems as notices instead of stopping. LoadSettingsAtStart loads the file
 * and calls ApplySettings, and the caller shows the collected notices with ShowNotices. Applier
 * wraps each key: a missing key is skipped, and a ConvertError becomes an error notice while the
 * remaining keys still apply. Key order matters, because some keys adjust controls that earlier
 * keys set.
 */
#include "settings/loading.h"

#include <cmath>
#include <limits>
#include <optional>

#include "platform/dialogs.h"
#include "platform/errors.h"
#include "text/text.h"
#include "settings/keys.h"
#include "platform/files.h"
#include "settings/program_folder.h"
#include "settings/store.h"
#include "settings/values.h"

namespace {

namespace keys = settings_keys;

class Applier {
public:
    // Holds references, so the store and the notice list must outlive it; ApplySettings keeps both
    // alive for its whole run.
    Applier(const SettingsStore& store, std::vector<Notice>& notices) : store_(store), notices_(notices) {}

    // Runs `apply` on a present key's value; a conversion error becomes a notice.
    template <typename Apply>
    void key(std::string_view name, Apply apply) {
        const auto value = store_.find(name);
        if (!value) return;
        try {
            apply(*value);
        } catch (const ConvertError& e) {
            // Only a ConvertError becomes a notice; any other exception passes through and ends
            // ApplySettings.
            notices_.push_back({Notice::Kind::Error, e.what()});
        }
    }

private:
    const SettingsStore& store_;
    std::vector<Notice>& notices_;
};

// Truncated toward zero; a value beyond the int range ends at its nearest end, which the
// spinner clamps anyway.
int tenths(double quality) {
    // Quality 4.57 gives 45.7, truncated to position 45; -0.35 gives -3.
    const double scaled = std::trunc(quality * 10);
    if (scaled >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (scaled <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(scaled);
}

} // namespace

LoadedSettings ApplySettings(const SettingsStore& store, const std::string& appdir, PresetControls& controls,
                             char decimal_separator) {
    LoadedSettings result;
    Applier on(store, result.notices);

    on.key(keys::bitrate, [&](const std::string& v) { controls.set_bitrate_text(std::to_string(SettingWholeNumber(v))); });
    on.key(keys::width, [&](const std::string& v) { controls.set_width_position(SettingWholeNumber(v)); });
    // Only a value that SettingIs matches with "1" selects item 1; otherwise the group keeps its
    // selection.
    on.key(keys::heightfixed, [&](const std::string& v) {
        if (SettingIs(v, "1")) controls.set_height_mode_index(1);
    });
    on.key(keys::height, [&](const std::string& v) { controls.set_height_position(SettingWholeNumber(v)); });

    // Resolved even after a failed key. A path that is missing or cannot be resolved gives a
    // warning, and the tool's entry in result.paths is not assigned.
    for (const Tool tool : kTools) {
        if (auto path = ResolveToolPath(Trim(store.value(ToolKey(tool))), appdir))
            result.paths[tool] = std::move(*path);
        else
            result.notices.push_back({Notice::Kind::Warning, ToolWarning(tool)});
    }

    // The index is read back rather than the stored number, because the group maps indexes above
    // its last item to the last and indexes below 0 to none. Two-pass is cleared and disabled only
    // when item 1 actually ends up selected.
    on.key(keys::nrqualmode, [&](const std::string& v) {
        controls.set_audio_mode_index(SettingWholeNumber(v));
        if (controls.audio_mode_index() == 1) {
            controls.set_two_pass_checked(false);
            controls.set_two_pass_enabled(false);
        }
    });
    on.key(keys::nrbitrate, [&](const std::string& v) { controls.set_audio_bitrate_position(SettingWholeNumber(v)); });
    on.key(keys::nrquality, [&](const std::string& v) {
        // The text is made from the position after the spinner's clamping, so the edit and the
        // spinner agree: 4.57 shows as 4.5.
        controls.set_quality_position(tenths(SettingRealNumber(v, decimal_separator)));
        controls.set_quality_text(FloatToStrGeneral(controls.quality_position() * 0.1, decimal_separator));
    });
    // May tick the box that the quality mode has just disabled; the runner ignores two-pass
    // in quality mode.
    on.key(keys::nr2pass, [&](const std::string& v) { controls.set_two_pass_checked(SettingIs(v, "1")); });
    // convertfps is read twice. This use selects the fps mode; the one after the fps text disables
    // the fps edit for "0".
    on.key(keys::convertfps, [&](const std::string& v) { controls.set_fps_mode_index(SettingWholeNumber(v)); });
    on.key(keys::fps, [&](const std::string& v) { controls.set_fps_text(std::to_string(SettingWholeNumber(v))); });
    on.key(keys::convertfps, [&](const std::string& v) {
        if (SettingIs(v, "0")) controls.set_fps_enabled(false);
    });
    return result;
}

LoadedSettings LoadSettingsAtStart(const std::string& appdir, SettingsStore& store, PresetControls& controls,
                                   char decimal_separator) {
    const std::string file = SettingsReadPath(appdir);
    // No file means no load and no notices; the controls keep what they show.
    if (!file_exists(file)) return {};
    try {
        store.load(file);
    } catch (const InOutError& e) {
        // A load failure stops here: nothing is applied, the tool paths stay empty, and the error
        // is the only notice.
        LoadedSettings failed;
        failed.notices.push_back({Notice::Kind::Error, e.what()});
        return failed;
    }
    return ApplySettings(store, appdir, controls, decimal_separator);
}

void ShowNotices(const std::vector<Notice>& notices, Dialogs& dialogs) {
    for (const auto& notice : notices) {
        if (notice.kind == Notice::Kind::Warning)
            dialogs.message(MsgKind::Warning, notice.text, MsgButton::Ok);
        else
            dialogs.default_error(notice.text);
    }
}
