#pragma once
// The shipped codec settings template, built from the table in codec_settings.h so that what the
// program folder's xvid.res holds can be reviewed in source.
#include <array>
#include <cstdint>

#include "codec/codec_settings.h"

namespace codec_settings {

using Record = std::array<std::uint8_t, kSize>;

inline constexpr void PutInt32(Record& record, std::size_t offset, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i) record[offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// Mode, bitrate, reserved word and statistics path stay zero: the converter fills the first
// two per pass, and the zeros behind the path are what end it.
inline constexpr Record MakeTemplate() {
    Record record{};
    for (std::size_t i = 0; i < kMagic.size(); ++i)
        record[kEncoderOffset + i] = static_cast<std::uint8_t>(kMagic[i]);
    for (const Field& field : kFields) PutInt32(record, field.offset, field.value);
    return record;
}

// A mistake in the table (a field on top of another, outside the encoder area, or a default the
// video tool would refuse) must stop the build, not ship.
inline constexpr bool TableIsSound() {
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        const Field& field = kFields[i];
        if (field.offset < kEncoderOffset + kMagic.size() || field.offset % 4 != 0 || field.offset + 4 > kSize)
            return false;
        if (field.min > field.max || field.value < field.min || field.value > field.max) return false;
        if (field.name.empty() || field.meaning.empty()) return false;
        for (std::size_t j = 0; j < i; ++j)
            if (kFields[j].offset == field.offset || kFields[j].name == field.name) return false;
    }
    return kStatsPathOffset + kStatsPathSize == kEncoderOffset;
}
static_assert(TableIsSound(), "codec settings table: overlapping, misplaced or out-of-range field");

inline constexpr Record kTemplate = MakeTemplate();

} // namespace codec_settings
