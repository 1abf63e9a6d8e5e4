/*
 * Refuses text that cannot sit between the script's double quotes. A quote or any byte below 32
 * raises RendavoError naming `what`. Bytes are judged unsigned, so bytes from 128 up pass.
 */
#include "scripts/safe_text.h"

#include <algorithm>
#include <string>

#include "platform/errors.h"

void RequireScriptSafe(std::string_view text, std::string_view what) {
    const bool unsafe = std::any_of(text.begin(), text.end(), [](char c) {
        return c == '"' || static_cast<unsigned char>(c) < 32;
    });
    if (unsafe) throw RendavoError(std::string(what) + " must not contain double quotes or control characters");
}
