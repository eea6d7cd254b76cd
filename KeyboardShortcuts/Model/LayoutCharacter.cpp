/*
 * Asks the current keyboard layout what a key types, and answers only when the result is exactly
 * one character. Each earlier obstacle ends in an empty optional, so callers need no separate
 * error path.
 */
#include "KeyboardShortcuts/Model/LayoutCharacter.hpp"

#include "KeyboardShortcuts/Model/SpecialKey.hpp"
#include "Platform/Carbon/TextInputSources.hpp"
#include "Platform/Foundation/Formatting/TextOperations.hpp"
#include "Platform/Foundation/Formatting/UnicodeText.hpp"

#include <limits>

namespace KeyboardShortcuts {

std::optional<std::string> layoutCharacter(std::int64_t keyCode) {
    auto source = TISCopyCurrentASCIICapableKeyboardLayoutInputSource();
    auto data = TISGetInputSourceProperty(source, kTISPropertyUnicodeKeyLayoutData);
    if (!data) {
        return std::nullopt;
    }
    // The translation takes 16-bit codes: a wider one would stand for another key.
    if (specialKey(keyCode) || keyCode < 0 || keyCode > std::numeric_limits<std::uint16_t>::max()) {
        // Without the upper bound, 65536 would be cut to 0 by the cast below and come back as the
        // character of the A key.
        return std::nullopt;
    }
    std::uint32_t deadKeyState = 0;
    UniChar characters[4] = {};
    UniCharCount length = 0;
    auto status = UCKeyTranslate(reinterpret_cast<const UCKeyboardLayout*>(CFDataGetBytePtr(data)),
                                 static_cast<std::uint16_t>(keyCode), kUCKeyActionDisplay, 0, LMGetKbdType(),
                                 0, &deadKeyState, 4, &length, characters);
    if (status != noErr) {
        return std::nullopt;
    }
    auto text = Foundation::detail::toUTF8(std::u16string_view(characters, length));
    auto clusters = Foundation::characters(text);
    // Counts characters of the converted text rather than UTF-16 units, so a character made of a
    // surrogate pair still qualifies; empty output is refused too.
    if (clusters.size() != 1) {
        return std::nullopt;
    }
    return clusters.front();
}

} // namespace KeyboardShortcuts
