/*
 * Builds the two per-pass codec settings texts of a job. PrepareCodecSettings reads the template
 * record from the program folder, then derives the statistics path and checks it. It then patches
 * one copy of the record for each pass and encodes each copy as base64. The template is read once
 * and left unchanged, and the two copies differ only in the pass byte.
 */
#include "scripts/codec_blob.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/errors.h"
#include "scripts/base64.h"

namespace {

// Lets unique_ptr close the file on every exit, including the throws below.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string Base64Of(const codec_settings::Record& record) {
    int length = static_cast<int>(record.size());
    std::string text;
    // StrTobase64 takes the record as a byte span and overwrites length with the character count,
    // which is not needed here.
    StrTobase64(record, length, text);
    return text;
}

} // namespace

codec_settings::Record ReadCodecTemplate(const std::string& path) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) throw io_error_from_errno(errno);
    codec_settings::Record record{};
    // Cleared so that an errno left by earlier calls is not taken for a read error below.
    errno = 0;
    if (std::fread(record.data(), 1, record.size(), file.get()) != record.size()) {
        // A folder opens but cannot be read (EISDIR): that is an access error, not a short file.
        if (std::ferror(file.get()) && errno != 0) throw io_error_from_errno(errno);
        // A short file, or a failed read that left errno at 0, is reported as a read beyond the
        // end.
        throw InOutError(kReadBeyondEnd);
    }
    return record;
}

std::string StatisticsPath(std::string_view workdir) { return std::string(workdir) + "codec"; }

void CheckStatisticsPath(std::string_view path) {
    // One byte of the path field stays free for the template's terminating zero.
    constexpr std::size_t kLongest = codec_settings::kStatsPathSize - 1;
    if (path.size() > kLongest)
        throw RendavoError("The working folder's path is too long for the codec settings (" +
                           std::to_string(path.size()) + " bytes with the statistics file name, at most " +
                           std::to_string(kLongest) + ")");
}

codec_settings::Record PatchCodecRecord(const codec_settings::Record& record, std::uint8_t pass,
                                        std::uint16_t bitrate, std::string_view stats_path) {
    codec_settings::Record patched = record;
    patched[codec_settings::kModeOffset] = pass;
    // Low byte first: bitrate 1500 (0x05DC) stores 0xDC, then 0x05.
    patched[codec_settings::kBitrateOffset] = static_cast<std::uint8_t>(bitrate & 0xFF);
    patched[codec_settings::kBitrateOffset + 1] = static_cast<std::uint8_t>(bitrate >> 8);
    // The offset bound keeps even an unchecked path from writing past the record.
    for (std::size_t k = 0; k < stats_path.size() && codec_settings::kStatsPathOffset + k < patched.size(); ++k)
        patched[codec_settings::kStatsPathOffset + k] = static_cast<std::uint8_t>(stats_path[k]);
    return patched;
}

CodecSettingsTexts PrepareCodecSettings(const std::string& appdir, const std::string& workdir, std::uint16_t bitrate) {
    const codec_settings::Record record = ReadCodecTemplate(appdir + "/xvid.res");
    const std::string stats_path = StatisticsPath(workdir);
    // Checked before either pass is patched, so a path that is too long raises before any text is
    // made.
    CheckStatisticsPath(stats_path);
    return {Base64Of(PatchCodecRecord(record, codec_settings::kFirstPass, bitrate, stats_path)),
            Base64Of(PatchCodecRecord(record, codec_settings::kSecondPass, bitrate, stats_path))};
}
