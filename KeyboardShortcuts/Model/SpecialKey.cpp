/*
 * Maps virtual key codes to special keys, and each key to its code, display text and menu key
 * equivalent. One table holds it all and is indexed by the enum's value, so its rows must follow
 * the order of the enum's cases, one row for each. The lookup from code to key is derived from the
 * same table.
 */
#include "KeyboardShortcuts/Model/SpecialKey.hpp"

#include <array>
#include <unordered_map>

namespace KeyboardShortcuts {

namespace {

struct Entry {
    std::int64_t keyCode;
    const char* displayText;
    // Null: the display text serves; empty: none.
    const char* keyEquivalent;
};

constexpr const char* none = "";

// In case order.
constexpr std::array<Entry, 53> table{{
    {36, "\u21A9", nullptr},
    {51, "\u232B", nullptr},
    {117, "\u2326", nullptr},
    {119, "\u2198", nullptr},
    {53, "\u238B", nullptr},
    {114, "?\u20DD", nullptr},
    {115, "\u2196", nullptr},
    {49, "Space", " "},
    {48, "\u21E5", nullptr},
    {116, "\u21DE", nullptr},
    {121, "\u21DF", nullptr},
    {126, "\u2191", nullptr},
    {124, "\u2192", nullptr},
    {125, "\u2193", nullptr},
    {123, "\u2190", nullptr},
    // The function keys' characters are the private-use ones from U+F704 (F1) on.
    {122, "F1", "\uF704"},
    {120, "F2", "\uF705"},
    {99, "F3", "\uF706"},
    {118, "F4", "\uF707"},
    {96, "F5", "\uF708"},
    {97, "F6", "\uF709"},
    {98, "F7", "\uF70A"},
    {100, "F8", "\uF70B"},
    {101, "F9", "\uF70C"},
    {109, "F10", "\uF70D"},
    {103, "F11", "\uF70E"},
    {111, "F12", "\uF70F"},
    {105, "F13", "\uF710"},
    {107, "F14", "\uF711"},
    {113, "F15", "\uF712"},
    {106, "F16", "\uF713"},
    {64, "F17", "\uF714"},
    {79, "F18", "\uF715"},
    {80, "F19", "\uF716"},
    {90, "F20", "\uF717"},
    // The keypad's keys are their character in a keycap.
    {82, "0\u20E3", none},
    {83, "1\u20E3", none},
    {84, "2\u20E3", none},
    {85, "3\u20E3", none},
    {86, "4\u20E3", none},
    {87, "5\u20E3", none},
    {88, "6\u20E3", none},
    {89, "7\u20E3", none},
    {91, "8\u20E3", none},
    {92, "9\u20E3", none},
    {71, "\u2612\u20E3", none},
    {65, ".\u20E3", none},
    {75, "/\u20E3", none},
    {76, "\u21A9\u20E3", none},
    {81, "=\u20E3", none},
    {78, "-\u20E3", none},
    {67, "*\u20E3", none},
    {69, "+\u20E3", none},
}};

// There is no bounds check, so the key must be a declared case. For example, space has the value 7
// and finds row 7, key code 49.
const Entry& entry(SpecialKey key) {
    return table[static_cast<std::size_t>(key)];
}

} // namespace

std::optional<SpecialKey> specialKey(std::int64_t keyCode) {
    // The map is never freed, so lookups still work while the process is exiting. The language
    // runs this initialisation once even when threads race to it, and afterwards the map is only
    // read.
    static const auto* byKeyCode = [] {
        auto* map = new std::unordered_map<std::int64_t, SpecialKey>();
        for (std::size_t index = 0; index < table.size(); ++index) {
            // A repeated code would keep its first row, so codes must stay unique for both lookups
            // to agree. Code 122 sits at index 15, which is f1.
            map->emplace(table[index].keyCode, static_cast<SpecialKey>(index));
        }
        return map;
    }();
    auto found = byKeyCode->find(keyCode);
    return found == byKeyCode->end() ? std::nullopt : std::optional<SpecialKey>(found->second);
}

std::int64_t keyCode(SpecialKey key) {
    return entry(key).keyCode;
}

std::string displayText(SpecialKey key) {
    return entry(key).displayText;
}

// Three outcomes: returnKey gives its display text, space gives a blank instead of the word, and
// keypad0 gives nothing.
std::optional<std::string> keyEquivalent(SpecialKey key) {
    const auto& found = entry(key);
    if (!found.keyEquivalent) {
        return std::string(found.displayText);
    }
    // Reads the first character, so the null case has to be handled before this.
    if (*found.keyEquivalent == '\0') {
        return std::nullopt;
    }
    return std::string(found.keyEquivalent);
}

} // namespace KeyboardShortcuts
