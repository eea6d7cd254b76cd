#include "KeyboardShortcuts/Model/NSEventModifierFlags+Carbon.hpp"
#include "KeyboardShortcuts/System/SystemHotKeys.hpp"
#include "KeyboardShortcuts/tests/ShortcutTestSupport.hpp"
#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSMenu.hpp"
#include "Platform/Carbon/HIToolbox.hpp"

#include <algorithm>

namespace SystemHotKeysTests {

using namespace KeyboardShortcuts;

namespace {

constexpr std::int64_t cmd = carbonCommand;
constexpr std::int64_t shift = carbonShift;
constexpr std::int64_t opt = carbonOption;
constexpr std::int64_t ctrl = carbonControl;
constexpr std::int64_t fn = carbonFunction;

CFValue hotKey(CFValue code, CFValue modifiers, std::optional<CFValue> enabled) {
    CFValue::Dictionary entry{{kHISymbolicHotKeyCode, std::move(code)},
                              {kHISymbolicHotKeyModifiers, std::move(modifiers)}};
    if (enabled) {
        entry[kHISymbolicHotKeyEnabled] = *enabled;
    }
    return CFValue(std::move(entry));
}

class SystemHotKeys : public ::testing::Test {
protected:
    ~SystemHotKeys() override { NSApplication::shared().setMainMenu(nullptr); }

    bool lists(const Shortcut& shortcut) {
        auto all = systemHotKeyShortcuts();
        return std::find(all.begin(), all.end(), shortcut) != all.end();
    }

    std::shared_ptr<NSMenuItem> addItem(NSMenu& menu, const char* key, NSEventModifierFlags mask) {
        auto item = NSMenuItem::initWithTitle(std::string("Item ") + key, nullptr, key);
        item->setKeyEquivalentModifierMask(mask);
        menu.addItem(item);
        return item;
    }

    std::shared_ptr<Simulator::Machine> machine = Simulator::Machine::make();
    Simulator::Machine::Installation installation{machine};
};

} // namespace

TEST_F(SystemHotKeys, TheEnabledHotKeysOfTheSystemInItsOrder) {
    auto all = systemHotKeyShortcuts();
    // Mission Control on Control-Up (an arrow: with function), the desktop on F11, Control-1 … Control-0.
    EXPECT_TRUE(lists(Shortcut{126, ctrl | fn}));
    EXPECT_TRUE(lists(Shortcut{103, fn}));
    EXPECT_TRUE(lists(Shortcut{18, ctrl}));
    EXPECT_FALSE(lists(Shortcut{0xFFFF, 0})); // the desktops without a key are off
    EXPECT_EQ(all.size(), 13u);
    EXPECT_EQ(all.front(), (Shortcut{126, ctrl | fn})); // number 32 comes first

    machine->keyboard().setSymbolicHotKeysStatus(-1);
    EXPECT_TRUE(systemHotKeyShortcuts().empty());
}

TEST_F(SystemHotKeys, OnlyWellFormedEnabledEntriesCount) {
    machine->keyboard().setExtraSymbolicHotKeyEntries({
        hotKey(CFValue(std::int64_t{111}), CFValue(std::int64_t{0}), CFValue(true)), // F12
        hotKey(CFValue(std::int64_t{111}), CFValue(cmd), CFValue(true)),             // Command-F12
        hotKey(CFValue(std::int64_t{1}), CFValue(cmd), CFValue(false)),              // off
        hotKey(CFValue(std::int64_t{2}), CFValue(cmd), std::nullopt),                // no enabled entry
        hotKey(CFValue(std::int64_t{3}), CFValue(cmd), CFValue(std::int64_t{1})),    // not a boolean
        hotKey(CFValue("4"), CFValue(cmd), CFValue(true)),                           // code not integer
        hotKey(CFValue(std::int64_t{5}), CFValue(cmd | 0x400), CFValue(true)),       // Caps Lock bit
    });
    EXPECT_FALSE((Shortcut{111, 0}.isReservedBySystem()));
    EXPECT_TRUE((Shortcut{111, cmd}.isReservedBySystem()));
    EXPECT_FALSE((Shortcut{1, cmd}.isReservedBySystem()));
    EXPECT_FALSE((Shortcut{2, cmd}.isReservedBySystem()));
    EXPECT_FALSE((Shortcut{3, cmd}.isReservedBySystem()));
    EXPECT_FALSE((Shortcut{4, cmd}.isReservedBySystem()));
    EXPECT_TRUE((Shortcut{5, cmd}.isReservedBySystem()));
    EXPECT_TRUE((Shortcut{18, ctrl}.isReservedBySystem()));
    EXPECT_EQ(systemHotKeyShortcuts().size(), 13u + 3u);

    // A list with anything but dictionaries in it is no list at all.
    machine->keyboard().setExtraSymbolicHotKeyEntries({CFValue("junk")});
    EXPECT_TRUE(systemHotKeyShortcuts().empty());
    EXPECT_FALSE((Shortcut{18, ctrl}.isReservedBySystem()));
}

TEST_F(SystemHotKeys, MenuConflictsAreFoundDepthFirstWithExactMasks) {
    auto menu = NSMenu::initWithTitle("Main");
    auto quit = addItem(*menu, "q", NSEventModifierFlagCommand);
    auto quitAll = addItem(*menu, "Q", NSEventModifierFlagCommand);
    auto quitOption = addItem(*menu, "q", NSEventModifierFlagCommand | NSEventModifierFlagOption);
    auto submenuItem = addItem(*menu, "", 0);
    auto open = addItem(*menu, "\u21A9", NSEventModifierFlagCommand);
    auto firstE = addItem(*menu, "e", NSEventModifierFlagCommand);
    addItem(*menu, "e", NSEventModifierFlagCommand);
    auto inner = NSMenu::initWithTitle("Window");
    auto deeper = NSMenu::initWithTitle("Deeper");
    auto closeItem = addItem(*deeper, "w", NSEventModifierFlagCommand);
    auto deeperItem = addItem(*inner, "", 0);
    inner->setSubmenu(deeper, deeperItem);
    menu->setSubmenu(inner, submenuItem);

    struct Case {
        Shortcut shortcut;
        std::shared_ptr<NSMenuItem> expected;
    };
    const Case cases[] = {
        {Shortcut{12, cmd}, quit},
        {Shortcut{12, cmd | shift}, quitAll},
        {Shortcut{12, cmd | opt}, quitOption},
        {Shortcut{12, ctrl}, nullptr},
        {Shortcut{13, cmd}, closeItem},
        {Shortcut{36, cmd}, open},
        {Shortcut{76, cmd}, nullptr}, // keypad Enter has no key equivalent
        {Shortcut{83, cmd}, nullptr},
        {Shortcut{14, cmd}, firstE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.shortcut.conflictingMenuItem(*menu), c.expected) << c.shortcut.description();
    }

    EXPECT_EQ((Shortcut{12, cmd}.conflictingMainMenuItem()), nullptr);
    NSApplication::shared().setMainMenu(menu);
    EXPECT_EQ((Shortcut{12, cmd}.conflictingMainMenuItem()), quit);
}

} // namespace SystemHotKeysTests
