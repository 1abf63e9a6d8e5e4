#include "settings/values.h"

#include "platform/errors.h"
#include "text/text.h"

int SettingWholeNumber(std::string_view value) {
    const std::string trimmed = Trim(value);
    // The general conversion also reads "$" hexadecimal; a stored number is decimal only.
    if (trimmed.find('$') != std::string::npos)
        throw ConvertError("'" + trimmed + "' is not a valid integer value");
    return StrToInt(trimmed);
}

double SettingRealNumber(std::string_view value, char decimal_separator) {
    return StrToFloat(Trim(value), decimal_separator);
}

bool SettingIs(std::string_view value, std::string_view expected) { return Trim(value) == expected; }
