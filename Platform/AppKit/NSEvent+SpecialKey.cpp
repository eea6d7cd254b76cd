/*
 * Finds which special key a key event stands for in two steps: the key code is looked up in a
 * fixed table, then the first character of the event's text is decoded and checked against the
 * special values. The table comes first, so a listed key gives its special key whatever text the
 * event carries. Results are character codes cast to the enum, so the table, the check and the
 * enum must agree.
 */
#include "Platform/AppKit/NSEvent+SpecialKey.hpp"

#include <map>

namespace {

// The keys of the keyboard that give a special key, by virtual key code.
const std::map<std::uint16_t, std::uint32_t>& specialKeysByKeyCode() {
    static const std::map<std::uint16_t, std::uint32_t> keys{
        {48, 0x09},   {36, 0x0D},   {51, 0x7F},   {117, 0xF728}, {115, 0xF729}, {119, 0xF72B}, {116, 0xF72C},
        {121, 0xF72D}, {126, 0xF700}, {125, 0xF701}, {123, 0xF702}, {124, 0xF703},
        // F1 … F20.
        {122, 0xF704}, {120, 0xF705}, {99, 0xF706},  {118, 0xF707}, {96, 0xF708},  {97, 0xF709},  {98, 0xF70A},
        {100, 0xF70B}, {101, 0xF70C}, {109, 0xF70D}, {103, 0xF70E}, {111, 0xF70F}, {105, 0xF710}, {107, 0xF711},
        {113, 0xF712}, {106, 0xF713}, {64, 0xF714},  {79, 0xF715},  {80, 0xF716},  {90, 0xF717},
    };
    return keys;
}

// The first character of UTF-8 text.
std::optional<std::uint32_t> firstCharacterOfText(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    auto byte = [&text](std::size_t index) { return static_cast<std::uint32_t>(static_cast<unsigned char>(text[index])); };
    auto lead = byte(0);
    if (lead < 0x80) {
        return lead;
    }
    if ((lead & 0xE0) == 0xC0 && text.size() >= 2) {
        return ((lead & 0x1F) << 6) | (byte(1) & 0x3F);
    }
    // U+F700 arrives as EF 9C 80: 0xF000 | 0x700 | 0 = 0xF700. Four-byte sequences fall through to
    // nothing; they encode characters above U+FFFF, past the special keys.
    if ((lead & 0xF0) == 0xE0 && text.size() >= 3) {
        return ((lead & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    }
    return std::nullopt;
}

bool isSpecialKeyCharacter(std::uint32_t character) {
    switch (character) {
    case 0x08:
    case 0x09:
    case 0x0D:
    case 0x7F:
        return true;
    default:
        // 0xF727 and 0xF72A lie inside the range but belong to no key of the enum.
        return character >= 0xF700 && character <= 0xF72D && character != 0xF727 && character != 0xF72A;
    }
}

} // namespace

std::optional<NSEventSpecialKey> NSEventSpecialKeyFunctionKey(int number) {
    if (number < 1 || number > 35) {
        return std::nullopt;
    }
    // F20 gives 0xF704 + 19 = 0xF717, the value the table holds for key code 90.
    return static_cast<NSEventSpecialKey>(static_cast<std::uint32_t>(NSEventSpecialKey::f1) + (number - 1));
}

std::optional<NSEventSpecialKey> NSEventSpecialKeyOf(const NSEvent& event) {
    if (event.type() != NSEventTypeKeyDown && event.type() != NSEventTypeKeyUp) {
        return std::nullopt;
    }
    const auto& keys = specialKeysByKeyCode();
    if (auto found = keys.find(event.keyCode()); found != keys.end()) {
        return static_cast<NSEventSpecialKey>(found->second);
    }
    // Reached by keys the table lacks: text starting with U+F718 gives F21, which has no key code
    // above.
    auto character = firstCharacterOfText(event.charactersIgnoringModifiers());
    if (character && isSpecialKeyCharacter(*character)) {
        return static_cast<NSEventSpecialKey>(*character);
    }
    return std::nullopt;
}
