#pragma once
// How stored values are read back. Each function trims the value first (codes 0 to 32 at both
// ends) and reports a value that does not convert as ConvertError with the trimmed text.
#include <string>
#include <string_view>

// Decimal digits with an optional sign, in the 32-bit signed range; "'<v>' is not a valid
// integer value" otherwise, the empty text included.
int SettingWholeNumber(std::string_view value);

// Optional sign, digits with `decimal_separator`, optional exponent; "'<v>' is not a valid
// floating point value" otherwise. A value written under the other separator does not convert.
double SettingRealNumber(std::string_view value, char decimal_separator);

// Exact comparison after trimming: " 1 " is "1", "01" is not.
bool SettingIs(std::string_view value, std::string_view expected);
