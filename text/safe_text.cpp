/*
 * Checks text before it goes between double quotes in a script. Any double quote or byte below 32
 * is refused.
 */
#include "text/safe_text.h"

#include <algorithm>
#include <string>

#include "platform/errors.h"

bool IsScriptSafe(std::string_view text) {
    // The cast keeps bytes of 0x80 and above, such as UTF-8 letters, from reading as negative and
    // being refused.
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return c == '"' || static_cast<unsigned char>(c) < 32; });
}

void RequireScriptSafe(std::string_view text, std::string_view what) {
    if (!IsScriptSafe(text)) throw RendavoError(std::string(what) + " must not contain double quotes or control characters");
}
