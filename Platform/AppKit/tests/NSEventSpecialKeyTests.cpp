/*
 * Checks which special key an event stands for: the key code decides first, then the character,
 * and ordinary keys and mouse events give none.
 */
#include "Platform/AppKit/NSEvent+SpecialKey.hpp"

#include <gtest/gtest.h>

namespace NSEventSpecialKeyTests {

// Fills both text fields alike, so the result can't depend on which of them is read.
NSEvent keyDown(std::uint16_t keyCode, std::string text) {
    NSEvent::Fields fields;
    fields.type = NSEventTypeKeyDown;
    fields.keyCode = keyCode;
    fields.characters = text;
    fields.charactersIgnoringModifiers = text;
    return NSEvent(fields);
}

TEST(NSEventSpecialKey, ByKeyCodeThenByCharacter) {
    struct Case {
        std::uint16_t keyCode;
        std::string text;
        std::optional<NSEventSpecialKey> expected;
    };
    // Codes 51 and 10 carry the same character, but only 51 is settled by its code. Function key
    // characters start at U+F704 for F1, which puts F35 34 places on, at U+F726.
    const Case cases[] = {
        {51, "\b", NSEventSpecialKey::deleteKey}, // the keyboard's Delete, whatever its text
        {117, "", NSEventSpecialKey::deleteForward},
        {10, "\b", NSEventSpecialKey::backspace},
        {48, "\t", NSEventSpecialKey::tab},
        {96, "", NSEventSpecialKeyFunctionKey(5)},
        {90, "", NSEventSpecialKeyFunctionKey(20)},
        {10, "\xEF\x9C\xA6", NSEventSpecialKey::f35}, // U+F726 on a key of its own
        {0, "a", std::nullopt},
        {49, " ", std::nullopt},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(NSEventSpecialKeyOf(keyDown(test.keyCode, test.text)), test.expected) << test.keyCode;
    }
    EXPECT_EQ(NSEventSpecialKeyFunctionKey(0), std::nullopt);
    EXPECT_EQ(NSEventSpecialKeyFunctionKey(36), std::nullopt);
    NSEvent::Fields mouse;
    mouse.type = NSEventTypeLeftMouseDown;
    // On a key press this code would mean Delete, so the event's type has to be checked too.
    mouse.keyCode = 51;
    EXPECT_EQ(NSEventSpecialKeyOf(NSEvent(mouse)), std::nullopt);
}

} // namespace NSEventSpecialKeyTests
