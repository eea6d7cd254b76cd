/*
 * Pins down the value types behind shortcuts: how a key code and modifiers become display text, a
 * menu key equivalent and JSON, and how names record themselves in the user defaults. Most tests
 * are tables of cases, run against a simulated Mac because the text of ordinary keys is looked up
 * in its keyboard layout, while special keys have fixed texts. Modifiers exist in three encodings,
 * event flags, Carbon bits and the program's own set, and the tests check the conversions between
 * them. Constructing a name writes to the defaults, so each test begins with a FreshMac.
 */
#include "KeyboardShortcuts/Model/Key.hpp"
#include "KeyboardShortcuts/Model/LayoutCharacter.hpp"
#include "KeyboardShortcuts/Model/ModifierOption.hpp"
#include "KeyboardShortcuts/Model/NSEventModifierFlags+Carbon.hpp"
#include "KeyboardShortcuts/Model/Name.hpp"
#include "KeyboardShortcuts/Model/ShortcutsModifierFlags.hpp"
#include "KeyboardShortcuts/Model/SpecialKey.hpp"
#include "KeyboardShortcuts/tests/ShortcutTestSupport.hpp"

#include <unordered_set>

namespace ShortcutTests {

using namespace KeyboardShortcuts;
using ShortcutTestSupport::clearShortcutDefaults;

namespace {

// A fresh Mac (its keyboard layout is the US one) and no shortcut entries in the user defaults, for one test.
struct FreshMac {
    // Clears on both sides, so neither entries left by other tests nor those written here can
    // affect a result.
    FreshMac() { clearShortcutDefaults(); }
    ~FreshMac() { clearShortcutDefaults(); }

    std::shared_ptr<Simulator::Machine> machine = Simulator::Machine::make();
    // Takes effect while the struct is alive, so a test must keep its FreshMac in a named local; a
    // temporary would be undone at the end of its statement.
    Simulator::Machine::Installation installation{machine};
};

constexpr std::int64_t cmd = carbonCommand;
constexpr std::int64_t shift = carbonShift;
constexpr std::int64_t opt = carbonOption;
constexpr std::int64_t ctrl = carbonControl;
constexpr std::int64_t fn = carbonFunction;
// A Carbon bit outside the five modifiers above, used to see which paths keep unknown bits and
// which drop them.
constexpr std::int64_t capsLock = 0x400;

// Fills in just the three fields that the shortcut conversion is tested on; the others stay at
// their defaults.
std::shared_ptr<NSEvent> keyEvent(NSEventType type, std::uint16_t keyCode, NSEventModifierFlags flags) {
    NSEvent::Fields fields;
    fields.type = type;
    fields.keyCode = keyCode;
    fields.modifierFlags = flags;
    return std::make_shared<NSEvent>(fields);
}

} // namespace

TEST(Shortcut, DisplayTexts) {
    FreshMac mac;
    struct Case {
        std::int64_t keyCode;
        std::int64_t modifiers;
        const char* text;
    };
    // Symbols come in the fixed order control, option, shift, command, function, whatever order
    // the bits were combined in, followed by the key in upper case. So cmd | shift with Q reads
    // shift, command, Q. Keypad keys carry the enclosing keycap mark U+20E3, which tells keypad 1
    // from the 1 in the number row. The codes 65536 and -1 do not fit in 16 bits; cut down to that
    // width, 65536 would become 0 and wrongly show as A.
    const Case cases[] = {
        {Key::a.rawValue, cmd, "\u2318A"},
        {Key::space.rawValue, ctrl, "\u2303Space"},
        {Key::f5.rawValue, 0, "F5"},
        {Key::keypad1.rawValue, opt, "\u23251\u20E3"},
        {Key::returnKey.rawValue, cmd, "\u2318\u21A9"},
        {Key::q.rawValue, cmd | shift, "\u21E7\u2318Q"},
        {Key::a.rawValue, ctrl | opt | shift | cmd | fn, "\u2303\u2325\u21E7\u2318\U0001F310\uFE0EA"},
        {Key::graveAccent.rawValue, 0, "`"},
        {Key::one.rawValue, ctrl, "\u23031"},
        {Key::help.rawValue, 0, "?\u20DD"},
        {Key::keypadClear.rawValue, 0, "\u2612\u20E3"},
        // Keys that give no character show the replacement character.
        {Key::command.rawValue, cmd, "\u2318\uFFFD"},
        {65536, cmd, "\u2318\uFFFD"},
        {-1, 0, "\uFFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ((Shortcut{c.keyCode, c.modifiers}.description()), c.text)
            << c.keyCode << " " << c.modifiers;
    }
}

TEST(Shortcut, TheLayoutDecidesWhatAKeyShows) {
    FreshMac mac;
    auto& machine = mac.machine;
    // A key's text must be exactly one character. Two characters and an empty text both end in the
    // replacement character instead of being shortened or left blank.
    machine->keyboard().setKeyText(0, u"ab");
    machine->keyboard().setKeyText(1, u"");
    machine->keyboard().setKeyText(2, u"e\u0301"); // one character of two code points
    EXPECT_EQ((Shortcut{0, cmd}.description()), "\u2318\uFFFD");
    EXPECT_EQ((Shortcut{1, cmd}.description()), "\u2318\uFFFD");
    // Characters are counted as the user sees them, so a letter with a combining accent is
    // accepted, and upper-casing changes the letter but keeps the accent.
    EXPECT_EQ((Shortcut{2, 0}.description()), "E\u0301");
    // The raw lookup leaves the case alone; upper case belongs to the display text.
    EXPECT_EQ(layoutCharacter(2), "e\u0301");
    // Nothing is returned even though a layout is installed, so callers have to try the special
    // keys separately.
    EXPECT_EQ(layoutCharacter(Key::f1.rawValue), std::nullopt); // a special key
    // Special keys need no layout.
    machine->keyboard().setLayoutHasUnicodeData(false);
    EXPECT_EQ((Shortcut{Key::f1.rawValue, 0}.description()), "F1");
    EXPECT_EQ((Shortcut{Key::q.rawValue, 0}.description()), "\uFFFD");
    // Brings the layout data back first, so that the next check depends on the missing layout
    // alone.
    machine->keyboard().resetLayout();
    machine->keyboard().setLayoutInstalled(false);
    // Without a layout the key equivalent is absent, not a replacement character, so no menu item
    // is given a key that cannot be typed.
    EXPECT_EQ((Shortcut{Key::q.rawValue, 0}.keyEquivalent()), std::nullopt);
}

TEST(Shortcut, KeyEquivalents) {
    FreshMac mac;
    struct Case {
        std::int64_t keyCode;
        std::optional<std::string> equivalent;
    };
    // Unlike display texts, equivalents are in lower case and leave out the modifiers. Space is a
    // real blank here, where the display text spells the word. Function keys use AppKit's private
    // characters, which run in sequence: F1 is U+F704, and F20, nineteen further on, is U+F717.
    // Keypad keys have no equivalent, which keeps them from being confused with the same character
    // elsewhere on the keyboard.
    const Case cases[] = {
        {Key::a.rawValue, "a"},
        {Key::returnKey.rawValue, "\u21A9"},
        {Key::space.rawValue, " "},
        {Key::f1.rawValue, "\uF704"},
        {Key::f20.rawValue, "\uF717"},
        {Key::help.rawValue, "?\u20DD"},
        {Key::keypad1.rawValue, std::nullopt},
        {Key::keypadEnter.rawValue, std::nullopt},
        {Key::command.rawValue, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ((Shortcut{c.keyCode, cmd}.keyEquivalent()), c.equivalent) << c.keyCode;
    }
}

// One row per modifier: its event flag, Carbon bit, own bit, option, symbols and name.
TEST(Shortcut, TheThreeModifierEncodings) {
    FreshMac mac;
    // Two symbol columns are needed because function is written as a globe in shortcut texts but
    // as "fn" in the program's own set and options; the other four rows agree.
    struct Row {
        NSEventModifierFlags flag;
        std::int64_t carbon;
        ShortcutsModifierFlags own;
        ModifierOption option;
        const char* symbol;
        const char* ownSymbol;
        const char* name;
    };
    const Row rows[] = {
        {NSEventModifierFlagControl, ctrl, ShortcutsModifierFlags::control, ModifierOption::control, "\u2303",
         "\u2303", "Control"},
        {NSEventModifierFlagOption, opt, ShortcutsModifierFlags::option, ModifierOption::option, "\u2325",
         "\u2325", "Option"},
        {NSEventModifierFlagShift, shift, ShortcutsModifierFlags::shift, ModifierOption::shift, "\u21E7",
         "\u21E7", "Shift"},
        {NSEventModifierFlagCommand, cmd, ShortcutsModifierFlags::command, ModifierOption::command, "\u2318",
         "\u2318", "Command"},
        {NSEventModifierFlagFunction, fn, ShortcutsModifierFlags::function, ModifierOption::fn,
         "\U0001F310\uFE0E", "fn", "Function"},
    };
    // Conversions are checked in both directions, so a wrong entry on one side cannot be hidden by
    // a matching mistake on the other.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(eventModifierFlags(row.carbon), row.flag);
        EXPECT_EQ(carbonModifiers(row.flag), row.carbon);
        EXPECT_EQ(ShortcutsModifierFlags::fromEventModifierFlags(row.flag), row.own);
        EXPECT_EQ(row.own.eventModifierFlags(), row.flag);
        EXPECT_EQ(eventModifierFlag(row.option), row.flag);
        EXPECT_EQ(shortcutSymbols(row.flag), row.symbol);
        EXPECT_EQ(symbol(row.option), row.ownSymbol);
        EXPECT_EQ(row.own.description(), row.ownSymbol);
        EXPECT_EQ(row.own.names(), row.name);
        EXPECT_EQ(name(row.option), row.name);
    }
    // Other bits are dropped on the way.
    EXPECT_EQ(eventModifierFlags(capsLock | cmd), NSEventModifierFlagCommand);
    // Neither flag has a Carbon counterpart, so the result is 0 and not an error.
    EXPECT_EQ(carbonModifiers(NSEventModifierFlagCapsLock | NSEventModifierFlagNumericPad), 0);
    EXPECT_TRUE(ShortcutsModifierFlags::fromEventModifierFlags(NSEventModifierFlagCapsLock).isEmpty());
    // An empty set converts to no value, not to zero flags, so callers have to handle the missing
    // case.
    EXPECT_EQ(ShortcutsModifierFlags{}.eventModifierFlags(), std::nullopt);
    EXPECT_EQ(ShortcutsModifierFlags{}.description(), "");
    // The display text puts control before command; the own set's text puts command first.
    EXPECT_EQ(shortcutSymbols(NSEventModifierFlagControl | NSEventModifierFlagCommand), "\u2303\u2318");
    // The same two modifiers as in the line above, now through the own set: the order is reversed
    // and a space separates the symbols. The two texts cannot stand in for each other.
    auto controlCommand = ShortcutsModifierFlags::control | ShortcutsModifierFlags::command;
    EXPECT_EQ(controlCommand.description(), "\u2318 \u2303");
    EXPECT_EQ(controlCommand.names(), "Command Control");
    EXPECT_EQ(
        ShortcutsModifierFlags::displayOrder(),
        (std::vector<ShortcutsModifierFlags>{ShortcutsModifierFlags::control, ShortcutsModifierFlags::option,
                                             ShortcutsModifierFlags::shift, ShortcutsModifierFlags::command,
                                             ShortcutsModifierFlags::function}));
    // The set is encoded as its bare raw number. Giving a modifier another bit would make numbers
    // encoded earlier decode to different modifiers.
    EXPECT_EQ(nlohmann::json(controlCommand).dump(), "10");
    EXPECT_EQ(nlohmann::json::parse("10").get<ShortcutsModifierFlags>(), controlCommand);
}

TEST(Shortcut, ModifierOptionsByRawValue) {
    FreshMac mac;
    EXPECT_EQ(modifierOption("fn"), ModifierOption::fn);
    // Lookup is by the exact lower-case raw value; "Command" is the name shown to the user and is
    // not accepted.
    EXPECT_EQ(modifierOption("Command"), std::nullopt);
    EXPECT_EQ(modifierOption(""), std::nullopt);
    for (auto option : allModifierOptions) {
        EXPECT_EQ(modifierOption(rawValue(option)), option);
    }
    // The list of options starts with command, whereas displayOrder() above starts with control,
    // so the two orders must not be mixed.
    EXPECT_EQ(rawValue(allModifierOptions.front()), "command");
}

TEST(Shortcut, JSONRulesAndExtraBits) {
    FreshMac mac;
    // Encoded in member order; decoded in any.
    EXPECT_EQ(nlohmann::json(Shortcut{18, cmd}).dump(), R"({"carbonKeyCode":18,"carbonModifiers":256})");
    EXPECT_EQ(nlohmann::json::parse(R"({"carbonModifiers":256,"carbonKeyCode":18})").get<Shortcut>(),
              (Shortcut{18, cmd}));
    // A missing field, a string or a fraction where an integer belongs, and an array are all
    // refused with an exception; no field is filled in with a default.
    for (const char* bad : {R"({"carbonKeyCode":18})", R"({"carbonModifiers":256})",
                            R"({"carbonKeyCode":"18","carbonModifiers":256})",
                            R"({"carbonKeyCode":18,"carbonModifiers":1.5})", R"([18,256])"}) {
        EXPECT_THROW(nlohmann::json::parse(bad).get<Shortcut>(), nlohmann::json::exception) << bad;
    }
    // Extra bits (Caps Lock here) are kept when decoded and ignored by the display text; making a shortcut
    // from the same bits drops them.
    auto decoded = nlohmann::json::parse(R"({"carbonKeyCode":0,"carbonModifiers":1280})").get<Shortcut>();
    // 1280 is 256 for Command plus 1024 for Caps Lock, and decoding keeps both.
    EXPECT_EQ(decoded.carbonModifiers, cmd | capsLock);
    EXPECT_EQ(decoded.description(), "\u2318A");
    EXPECT_EQ(Shortcut::make(0, cmd | capsLock), (Shortcut{0, cmd}));
    // Equality looks at the raw bits, so two shortcuts that show the same text can differ. Pass
    // modifiers through make() before comparing them.
    EXPECT_NE(decoded, Shortcut::make(0, cmd | capsLock));
    EXPECT_EQ(Shortcut::make(Key::k, NSEventModifierFlagCommand | NSEventModifierFlagCapsLock),
              (Shortcut{40, cmd}));
    EXPECT_EQ(decoded.key(), Key::a);
    // The conversion to event flags drops the extra bit, although the field itself still holds it.
    EXPECT_EQ(decoded.modifiers(), NSEventModifierFlagCommand);
    // Equal values collapse into one, so three entries leave two; the same key with another
    // modifier stays separate.
    std::unordered_set<Shortcut> set{Shortcut{0, cmd}, Shortcut{0, cmd}, Shortcut{0, shift}};
    EXPECT_EQ(set.size(), 2u);
}

TEST(Shortcut, FromKeyEvents) {
    FreshMac mac;
    // Arrow and function keys carry the function flag; it is not recorded.
    EXPECT_EQ(Shortcut::fromKeyEvent(*keyEvent(NSEventTypeKeyDown, 96, NSEventModifierFlagFunction)),
              (Shortcut{96, 0}));
    // Key-up events are accepted like key-down events, and removing the function flag leaves the
    // held Control in place.
    EXPECT_EQ(Shortcut::fromKeyEvent(
                  *keyEvent(NSEventTypeKeyUp, 126, NSEventModifierFlagFunction | NSEventModifierFlagControl)),
              (Shortcut{126, ctrl}));
    EXPECT_EQ(Shortcut::fromKeyEvent(
                  *keyEvent(NSEventTypeKeyDown, 0, NSEventModifierFlagCommand | NSEventModifierFlagCapsLock)),
              (Shortcut{0, cmd}));
    // The event type decides: key code 0 with Command would otherwise pass for a valid Command-A.
    EXPECT_EQ(Shortcut::fromKeyEvent(*keyEvent(NSEventTypeLeftMouseDown, 0, NSEventModifierFlagCommand)),
              std::nullopt);
}

TEST(SpecialKey, EveryKeyHasItsCodeTextAndEquivalent) {
    int count = 0;
    // Steps through the enum by adding 1, so the values must be consecutive, with returnKey first
    // and keypadPlus last. A key added after keypadPlus is not visited until this bound moves, and
    // any added key changes the count of 53.
    for (auto key = SpecialKey::returnKey; key <= SpecialKey::keypadPlus;
         key = static_cast<SpecialKey>(static_cast<int>(key) + 1)) {
        ++count;
        // Going to the code and back also proves that no two special keys share a code, as one of
        // them would come back as the other.
        EXPECT_EQ(specialKey(keyCode(key)), key) << displayText(key);
    }
    EXPECT_EQ(count, 53);
    // The table agrees with the named keys.
    const std::pair<SpecialKey, Key> named[] = {
        {SpecialKey::returnKey, Key::returnKey},
        {SpecialKey::deleteKey, Key::deleteKey},
        {SpecialKey::deleteForward, Key::deleteForward},
        {SpecialKey::escape, Key::escape},
        {SpecialKey::f1, Key::f1},
        {SpecialKey::f12, Key::f12},
        {SpecialKey::f17, Key::f17},
        {SpecialKey::f20, Key::f20},
        {SpecialKey::keypad0, Key::keypad0},
        {SpecialKey::keypad8, Key::keypad8},
        {SpecialKey::keypadEnter, Key::keypadEnter},
        {SpecialKey::upArrow, Key::upArrow},
        {SpecialKey::pageDown, Key::pageDown},
        {SpecialKey::help, Key::help},
    };
    for (const auto& [special, key] : named) {
        EXPECT_EQ(keyCode(special), key.rawValue) << displayText(special);
    }
    EXPECT_EQ(specialKey(Key::a.rawValue), std::nullopt);
    EXPECT_EQ(specialKey(Key::command.rawValue), std::nullopt);
    EXPECT_EQ(displayText(SpecialKey::space), "Space");
    EXPECT_EQ(keyEquivalent(SpecialKey::space), " ");
    EXPECT_EQ(displayText(SpecialKey::keypadEnter), "\u21A9\u20E3");
    // Keypad Enter can be shown but not used as a menu equivalent, so having a display text does
    // not imply having an equivalent.
    EXPECT_EQ(keyEquivalent(SpecialKey::keypadEnter), std::nullopt);
    EXPECT_EQ(keyEquivalent(SpecialKey::tab), "\u21E5");
    // Twelve places after F1: U+F704 plus 12 is U+F710.
    EXPECT_EQ(keyEquivalent(SpecialKey::f13), "\uF710");
}

TEST(ShortcutName, ConstructionRecordsTheDisplayNameAndSeedsTheDefaultOnce) {
    FreshMac mac;
    auto& defaults = Foundation::UserDefaults::standard();
    Name plain("plain", "Plain");
    // The display name has a key of its own, so a name is recorded even while it has no shortcut
    // entry.
    EXPECT_EQ(defaults.stringForKey("KeyboardShortcutsDisplayName_plain"), "Plain");
    EXPECT_FALSE(hasStoredValue(plain));

    Name seeded("seeded", "Seeded", Shortcut{18, cmd});
    EXPECT_EQ(seeded.shortcut(), (Shortcut{18, cmd}));
    // Makes the stored value differ from the default, so the next construction would reveal any
    // second seeding.
    seeded.setShortcut(Shortcut{19, cmd});
    Name again("seeded", "Seeded again", Shortcut{18, cmd});
    EXPECT_EQ(again.shortcut(), (Shortcut{19, cmd})); // what is stored stays
    // The display name, unlike the shortcut, is overwritten by each construction, so the latest
    // one wins.
    EXPECT_EQ(defaults.stringForKey("KeyboardShortcutsDisplayName_seeded"), "Seeded again");

    // A cleared slot keeps its cleared state.
    again.setShortcut(std::nullopt);
    // The cleared marker counts as a stored value, so the default 18 is not seeded again and the
    // user's choice to have no shortcut survives a new construction.
    Name afterClearing("seeded", "Seeded", Shortcut{18, cmd});
    EXPECT_EQ(afterClearing.shortcut(), std::nullopt);
    EXPECT_TRUE(hasStoredValue(afterClearing));
}

TEST(ShortcutName, NamesCompareByAllThreeFields) {
    FreshMac mac;
    Name one("same", "One");
    Name other("same", "Other");
    Name withDefault("same", "One", Shortcut{1, cmd});
    // The slot already holds the default of withDefault, so this one is not stored. The comparison
    // still sees the difference, because it uses the objects' own fields and not the defaults.
    Name withOtherDefault("same", "One", Shortcut{1, shift});
    EXPECT_NE(one, other);
    EXPECT_NE(one, withDefault);
    EXPECT_NE(withDefault, withOtherDefault);
    EXPECT_EQ(one, Name::listed("same", "One"));
    // Five entries, of which the first and the last are equal, leave four.
    std::unordered_set<Name> names{one, other, withDefault, withOtherDefault, Name::listed("same", "One")};
    EXPECT_EQ(names.size(), 4u);
    // Equal names must hash alike, or a name read from the defaults would not be found in a set of
    // constructed ones.
    EXPECT_EQ(std::hash<Name>{}(one), std::hash<Name>{}(Name::listed("same", "One")));
}

} // namespace ShortcutTests
