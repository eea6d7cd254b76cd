#include "Platform/Simulator/Keyboard.hpp"

#include "Platform/Simulator/EventTaps.hpp"
#include "Platform/Simulator/Machine.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace Simulator {

namespace {

constexpr std::uint32_t keyDown = 10;
constexpr std::uint32_t keyUp = 11;
// A keyboard of the ANSI kind, as the layout services number it.
constexpr std::uint32_t ansiKeyboardType = 40;

// The US layout's keys that give text, by virtual key code: letters, digits and punctuation, the keypad, and
// the keys that give control characters.
constexpr std::pair<std::uint16_t, char16_t> usKeys[] = {
    {0, u'a'},     {1, u's'},   {2, u'd'},   {3, u'f'},     {4, u'h'},  {5, u'g'},  {6, u'z'},   {7, u'x'},
    {8, u'c'},     {9, u'v'},   {11, u'b'},  {12, u'q'},    {13, u'w'}, {14, u'e'}, {15, u'r'},  {16, u'y'},
    {17, u't'},    {18, u'1'},  {19, u'2'},  {20, u'3'},    {21, u'4'}, {22, u'6'}, {23, u'5'},  {24, u'='},
    {25, u'9'},    {26, u'7'},  {27, u'-'},  {28, u'8'},    {29, u'0'}, {30, u']'}, {31, u'o'},  {32, u'u'},
    {33, u'['},    {34, u'i'},  {35, u'p'},  {36, u'\r'},   {37, u'l'}, {38, u'j'}, {39, u'\''}, {40, u'k'},
    {41, u';'},    {42, u'\\'}, {43, u','},  {44, u'/'},    {45, u'n'}, {46, u'm'}, {47, u'.'},  {48, u'\t'},
    {49, u' '},    {50, u'`'},  {51, u'\b'}, {53, u'\x1b'}, {65, u'.'}, {67, u'*'}, {69, u'+'},  {75, u'/'},
    {76, u'\x03'}, {78, u'-'},  {81, u'='},  {82, u'0'},    {83, u'1'}, {84, u'2'}, {85, u'3'},  {86, u'4'},
    {87, u'5'},    {88, u'6'},  {89, u'7'},  {91, u'8'},    {92, u'9'},
};

// Command, Shift, Option and Control, left and right.
bool isModifierKey(std::uint16_t keyCode) {
    switch (keyCode) {
    case 0x36:
    case 0x37:
    case 0x38:
    case 0x3A:
    case 0x3B:
    case 0x3C:
    case 0x3D:
    case 0x3E:
        return true;
    default:
        return false;
    }
}

} // namespace

std::uint64_t Keyboard::hardwareFlags(std::uint16_t keyCode) {
    constexpr std::uint64_t functionFlag = 0x800000;
    // F1 to F12, Home, Page Up, forward delete, End, Page Down and the arrows.
    static constexpr std::uint16_t keys[] = {96,  97,  98,  99,  100, 101, 103, 109, 111, 115, 116,
                                             117, 118, 119, 120, 121, 122, 123, 124, 125, 126};
    return std::find(std::begin(keys), std::end(keys), keyCode) != std::end(keys) ? functionFlag : 0;
}

void Keyboard::typeKey(std::uint16_t keyCode, std::uint64_t flags) {
    pressKey(keyCode, flags);
    releaseKey(keyCode, flags);
}

void Keyboard::pressKey(std::uint16_t keyCode, std::uint64_t flags) {
    if (isModifierKey(keyCode)) {
        std::lock_guard lock(mutex_);
        heldModifiers_[keyCode] = flags;
    }
    sendKey(keyDown, keyCode, flags);
}

void Keyboard::releaseKey(std::uint16_t keyCode, std::uint64_t flags) {
    {
        std::lock_guard lock(mutex_);
        heldModifiers_.erase(keyCode);
    }
    sendKey(keyUp, keyCode, flags);
}

std::uint64_t Keyboard::heldModifierFlags() const {
    std::lock_guard lock(mutex_);
    std::uint64_t flags = 0;
    for (const auto& [keyCode, held] : heldModifiers_) {
        flags |= held;
    }
    return flags;
}

void Keyboard::sendKey(std::uint32_t type, std::uint16_t keyCode, std::uint64_t flags) {
    auto& taps = machine_.eventTaps();
    SyntheticEvent event;
    event.type = type;
    event.keyCode = keyCode;
    event.flags = flags;
    event.location = machine_.input().pointerLocation();
    event.timestamp = taps.nextTimestamp();
    event.integerFields[EventFields::keyboardKeycode] = keyCode;
    event.integerFields[EventFields::sourceUnixProcessID] = 0;
    if (auto passed = taps.pass(std::move(event), EventTapLocation::hid)) {
        machine_.deliverTypedKey(*passed);
    }
}

// MARK: - Layout

Keyboard::LayoutState Keyboard::layoutState() const {
    LayoutState state;
    state.identifier = "com.apple.keylayout.US";
    std::lock_guard lock(mutex_);
    state.hasUnicodeData = hasUnicodeData_;
    if (layoutInstalled_) {
        Layout layout;
        for (const auto& [keyCode, character] : usKeys) {
            layout[keyCode] = std::u16string(1, character);
        }
        for (const auto& [keyCode, text] : changedKeys_) {
            if (text.empty()) {
                layout.erase(keyCode);
            } else {
                layout[keyCode] = text;
            }
        }
        state.layout = std::move(layout);
    }
    return state;
}

void Keyboard::setKeyText(std::uint16_t keyCode, std::u16string text) {
    std::lock_guard lock(mutex_);
    changedKeys_[keyCode] = std::move(text);
}

void Keyboard::setLayoutInstalled(bool installed) {
    std::lock_guard lock(mutex_);
    layoutInstalled_ = installed;
}

void Keyboard::setLayoutHasUnicodeData(bool hasData) {
    std::lock_guard lock(mutex_);
    hasUnicodeData_ = hasData;
}

void Keyboard::resetLayout() {
    std::lock_guard lock(mutex_);
    layoutInstalled_ = true;
    hasUnicodeData_ = true;
    changedKeys_.clear();
}

std::uint32_t Keyboard::keyboardType() const {
    return ansiKeyboardType;
}

// MARK: - Symbolic hot keys

void Keyboard::setExtraSymbolicHotKeyEntries(CFValue::Array entries) {
    std::lock_guard lock(mutex_);
    extraHotKeys_ = std::move(entries);
}

CFValue::Array Keyboard::extraSymbolicHotKeyEntries() const {
    std::lock_guard lock(mutex_);
    return extraHotKeys_;
}

void Keyboard::setSymbolicHotKeysStatus(std::int32_t status) {
    std::lock_guard lock(mutex_);
    hotKeysStatus_ = status;
}

std::int32_t Keyboard::symbolicHotKeysStatus() const {
    std::lock_guard lock(mutex_);
    return hotKeysStatus_;
}

} // namespace Simulator
