/*
 * Runs the keyboard services against a simulated machine, covering the hot key list with its
 * modifier conversion and the path from a copied layout to a key's text. The fixture installs a
 * new machine for each test, so a test changes that machine and then looks at what the services
 * return. One helper finds a hot key by its key code, and the other goes through all the
 * translation steps.
 */
#include "Platform/Carbon/Carbon.hpp"
#include "Platform/Simulator/Machine.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace CarbonTests {

namespace {

class CarbonTest : public ::testing::Test {
protected:
    // Must be declared before the installation, since members are built in this order and the
    // installation is made from the machine.
    std::shared_ptr<Simulator::Machine> machine = Simulator::Machine::make();
    Simulator::Machine::Installation installation{machine};
};
using SymbolicHotKeys = CarbonTest;
using KeyboardLayout = CarbonTest;

// Gives the first match, or null. Entries without a key code are passed over, so malformed ones do
// not stop the search. The result points into the array, so the array must be kept while it is
// used.
const CFValue* entryWithCode(const CFArrayRef& array, std::int64_t code) {
    for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
        const auto* entry = CFArrayGetValueAtIndex(array, i);
        const auto* value = entry ? entry->valueForKey(kHISymbolicHotKeyCode) : nullptr;
        if (value && value->int64Value() == code) {
            return entry;
        }
    }
    return nullptr;
}

// The text a key gives on the current layout, as the layout services translate it; nothing when a step fails.
std::optional<std::u16string> keyText(std::uint16_t keyCode, UniCharCount room = 4) {
    auto source = TISCopyCurrentASCIICapableKeyboardLayoutInputSource();
    auto data = TISGetInputSourceProperty(source, kTISPropertyUnicodeKeyLayoutData);
    // A null source gives null data as well, so this one check covers both a missing layout and a
    // layout without key data.
    if (!data) {
        return std::nullopt;
    }
    // Starts at something other than 0, so the check further down shows that the translation
    // really cleared it.
    std::uint32_t deadKeys = 7;
    UniChar text[8] = {};
    UniCharCount length = 0;
    auto status = UCKeyTranslate(reinterpret_cast<const UCKeyboardLayout*>(CFDataGetBytePtr(data)), keyCode,
                                 kUCKeyActionDisplay, 0, LMGetKbdType(), 0, &deadKeys, room, &length, text);
    if (status != noErr) {
        return std::nullopt;
    }
    EXPECT_EQ(deadKeys, 0u);
    return std::u16string(text, length);
}

} // namespace

TEST_F(SymbolicHotKeys, ListTheWindowServersTableInCarbonBits) {
    // Sets hot key 60 to key code 49 with two flags at once, which must come back below as both
    // Carbon bits, 0x1000 | 0x400 = 0x1400.
    machine->setSymbolicHotKey(60, Simulator::SymbolicHotKey{49, 0x40000 | 0x10000, true});
    CFArrayRef hotKeys;
    ASSERT_EQ(CopySymbolicHotKeys(&hotKeys), noErr);
    // Control-1 switches to desktop 1; F11 (with the function flag) shows the desktop.
    const auto* desktop1 = entryWithCode(hotKeys, 18);
    ASSERT_NE(desktop1, nullptr);
    EXPECT_EQ(desktop1->valueForKey(kHISymbolicHotKeyModifiers)->int64Value(), std::int64_t{controlKey});
    // Asks only whether the value is stored as a bool, not whether the hot key is on.
    EXPECT_EQ(desktop1->valueForKey(kHISymbolicHotKeyEnabled)->getIf<bool>() != nullptr, true);
    EXPECT_EQ(*entryWithCode(hotKeys, 103)->valueForKey(kHISymbolicHotKeyModifiers)->int64Value(),
              std::int64_t{kEventKeyModifierFnMask});
    EXPECT_EQ(*entryWithCode(hotKeys, 49)->valueForKey(kHISymbolicHotKeyModifiers)->int64Value(),
              std::int64_t{controlKey | alphaLock});
    EXPECT_EQ(CFArrayGetCount(hotKeys), static_cast<CFIndex>(machine->symbolicHotKeys().size()));
}

TEST_F(SymbolicHotKeys, CarryMalformedEntriesAndFailOnDemand) {
    machine->keyboard().setExtraSymbolicHotKeyEntries(
        {CFValue("not a dictionary"), CFValue(CFValue::Dictionary{{kHISymbolicHotKeyCode, CFValue("x")}})});
    CFArrayRef hotKeys;
    ASSERT_EQ(CopySymbolicHotKeys(&hotKeys), noErr);
    auto count = CFArrayGetCount(hotKeys);
    // Extra entries follow the table's, so the first of the two is second from the end.
    EXPECT_EQ(*CFArrayGetValueAtIndex(hotKeys, count - 2), CFValue("not a dictionary"));

    machine->keyboard().setSymbolicHotKeysStatus(-9876);
    // Starts as null so that a write on the failing path would show.
    CFArrayRef untouched = nullptr;
    EXPECT_EQ(CopySymbolicHotKeys(&untouched), -9876);
    EXPECT_EQ(untouched, nullptr);
    EXPECT_EQ(CopySymbolicHotKeys(nullptr), paramErr);
}

TEST_F(KeyboardLayout, KeysTranslateOnTheUSLayout) {
    EXPECT_EQ(TISGetInputSourceID(TISCopyCurrentASCIICapableKeyboardLayoutInputSource()),
              "com.apple.keylayout.US");
    EXPECT_EQ(keyText(0), u"a");
    EXPECT_EQ(keyText(18), u"1");
    EXPECT_EQ(keyText(50), u"`");
    EXPECT_EQ(keyText(83), u"1"); // keypad 1
    EXPECT_EQ(keyText(55), u"");  // Command gives nothing
    // An empty string means that the translation succeeded without text; a failed step would give
    // `nullopt` instead.
    EXPECT_EQ(keyText(0xFFFF), u"");

    machine->keyboard().setKeyText(0, u"ab");
    machine->keyboard().setKeyText(1, u"");
    EXPECT_EQ(keyText(0), u"ab");
    EXPECT_EQ(keyText(1), u"");
    EXPECT_EQ(keyText(0, 1), std::nullopt); // no room for two units

    // Without key data there is still a source, but its property is null; without an installed
    // layout there is no source at all.
    machine->keyboard().setLayoutHasUnicodeData(false);
    EXPECT_NE(TISCopyCurrentASCIICapableKeyboardLayoutInputSource(), nullptr);
    EXPECT_EQ(keyText(2), std::nullopt);
    machine->keyboard().setLayoutInstalled(false);
    EXPECT_EQ(TISCopyCurrentASCIICapableKeyboardLayoutInputSource(), nullptr);
    machine->keyboard().resetLayout();
    EXPECT_EQ(keyText(0), u"a");
}

TEST_F(KeyboardLayout, TranslationRefusesWhatIsNotALayout) {
    std::uint32_t deadKeys = 0;
    UniChar text[4];
    UniCharCount length = 0;
    // Only the first four bytes matter here: they differ from the expected mark, so the
    // translation stops before it reads a size or a count.
    const std::uint8_t junk[16] = {'x', 'y', 'z', 'w'};
    EXPECT_EQ(UCKeyTranslate(nullptr, 0, kUCKeyActionDisplay, 0, 0, 0, &deadKeys, 4, &length, text),
              paramErr);
    EXPECT_EQ(UCKeyTranslate(reinterpret_cast<const UCKeyboardLayout*>(junk), 0, kUCKeyActionDisplay, 0, 0, 0,
                             &deadKeys, 4, &length, text),
              kUCKeyLayoutCorruptErr);
    auto data = TISGetInputSourceProperty(TISCopyCurrentASCIICapableKeyboardLayoutInputSource(),
                                          kTISPropertyUnicodeKeyLayoutData);
    // The layout is valid this time, and the action 9 alone, above the highest known value 3,
    // causes the refusal.
    EXPECT_EQ(UCKeyTranslate(reinterpret_cast<const UCKeyboardLayout*>(CFDataGetBytePtr(data)), 0, 9, 0, 0, 0,
                             &deadKeys, 4, &length, text),
              paramErr);
    EXPECT_EQ(TISGetInputSourceProperty(TISCopyCurrentASCIICapableKeyboardLayoutInputSource(), "other"),
              nullptr);
}

} // namespace CarbonTests
