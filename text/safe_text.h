#pragma once
// Paths go into the scripts between double quotes, one statement per line: a double quote or a
// line break inside one would end the literal or the statement and let the name write script.
#include <string_view>

// False for a text with a double quote or a control character.
bool IsScriptSafe(std::string_view text);

// Raises RendavoError "<what> must not contain double quotes or control characters".
void RequireScriptSafe(std::string_view text, std::string_view what);
