// The settings store keeps every line it does not understand, so a rendavo.ini of any bytes must
// come back from a save exactly as it was read, and updating one key must leave the rest alone.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/scratch_folder.h"
#include "platform/errors.h"
#include "settings/keys.h"
#include "settings/store.h"
#include "settings/values.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

// The lines a file of these bytes holds, counted independently of the store: text after a byte
// 0 is not read, and CR LF, CR and LF each end a line.
std::vector<std::string> expected_lines(std::string_view bytes) {
    bytes = bytes.substr(0, bytes.find('\0'));
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c != '\r' && c != '\n') {
            line += c;
            continue;
        }
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        lines.push_back(std::move(line));
        line.clear();
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

// A real file, so that load and save run through the same calls as at start and on Ok; its
// folder goes when the fuzzer exits.
const std::string& scratch_file() {
    static const ScratchFolder folder;
    static const std::string path = (folder.path() / "rendavo.ini").string();
    return path;
}

void write_file(const std::string& path, std::string_view bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    require(file != nullptr);
    require(std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
    std::fclose(file);
}

// Every conversion the loading applies must either give a value or a ConvertError.
void convert_all(const SettingsStore& store) {
    for (const char* key : {"bitrate", "width", "height", "nrqualmode", "nrbitrate", "convertfps", "fps"}) {
        const std::string value = store.value(key);
        try {
            const int number = SettingWholeNumber(value);
            require(SettingWholeNumber(std::to_string(number)) == number);
        } catch (const ConvertError&) {
        }
    }
    for (const char separator : {'.', ','}) {
        try {
            (void)SettingRealNumber(store.value("nrquality"), separator);
        } catch (const ConvertError&) {
        }
    }
    (void)SettingIs(store.value("heightfixed"), "1");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string& path = scratch_file();

    write_file(path, bytes);
    SettingsStore store;
    store.load(path);
    require(store.lines() == expected_lines(bytes));
    convert_all(store);

    // Load then save keeps every line in its place.
    store.save(path);
    SettingsStore reloaded;
    reloaded.load(path);
    require(reloaded.lines() == store.lines());

    // One update, steered by the first bytes: the key's first line changes (or is appended, or
    // removed for an empty value) and every other line stays where it was.
    if (size < 2) return 0;
    static const std::string_view keys[] = {
        settings_keys::bitrate,    settings_keys::width,     settings_keys::height,     settings_keys::heightfixed,
        settings_keys::virtualdubpath, settings_keys::neropath, settings_keys::mp4boxpath, settings_keys::nrqualmode,
        settings_keys::nrquality,  settings_keys::nrbitrate, settings_keys::nr2pass,    settings_keys::convertfps,
        settings_keys::fps};
    const std::string key(keys[data[0] % std::size(keys)]);
    std::string value;
    for (const char c : bytes.substr(1, 16))
        if (c != '\0' && c != '\r' && c != '\n') value += c;

    const std::vector<std::string> before = reloaded.lines();
    const bool had = reloaded.find(key).has_value();
    reloaded.set(key, value);
    const std::vector<std::string>& after = reloaded.lines();
    std::size_t first_change = 0;
    while (first_change < before.size() && first_change < after.size() && before[first_change] == after[first_change])
        ++first_change;
    std::vector<std::string> undone = after;
    if (value.empty()) {
        if (had) {
            require(first_change < before.size());
            undone.insert(undone.begin() + static_cast<std::ptrdiff_t>(first_change), before[first_change]);
        }
    } else {
        require(reloaded.find(key) == value);
        if (!had) {
            require(after.size() == before.size() + 1 && first_change == before.size());
            undone.pop_back();
        } else if (first_change < before.size()) {
            undone[first_change] = before[first_change];
        }
        require(after.size() == before.size() + (had ? 0 : 1));
    }
    require(undone == before);

    reloaded.save(path);
    SettingsStore again;
    again.load(path);
    require(again.lines() == reloaded.lines());
    return 0;
}
