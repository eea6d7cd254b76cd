#pragma once

#include "Platform/Carbon/HIToolbox.hpp"
#include "Platform/CoreGraphics/CGEvent.hpp"

#include <cstdint>
#include <memory>
#include <string>

// The current keyboard layout and the translation of a key into the text it gives.

class TISInputSource;
using TISInputSourceRef = std::shared_ptr<const TISInputSource>;

inline const std::string kTISPropertyInputSourceID = "TISPropertyInputSourceID";
inline const std::string kTISPropertyUnicodeKeyLayoutData = "TISPropertyUnicodeKeyLayoutData";

// The keyboard layout in use that can type ASCII; null when none is installed.
TISInputSourceRef TISCopyCurrentASCIICapableKeyboardLayoutInputSource();
// The layout's key data under `kTISPropertyUnicodeKeyLayoutData`; null for another key or a layout without
// it.
CFDataRef TISGetInputSourceProperty(const TISInputSourceRef& source, const std::string& propertyKey);
// The source's identifier ("com.apple.keylayout.US").
std::string TISGetInputSourceID(const TISInputSourceRef& source);

// The bytes of a data object (null for none) and their count.
const std::uint8_t* CFDataGetBytePtr(const CFDataRef& data);
CFIndex CFDataGetLength(const CFDataRef& data);

// A layout's key data, as `kTISPropertyUnicodeKeyLayoutData` holds it.
struct UCKeyboardLayout;
using UniChar = char16_t;
using UniCharCount = unsigned long;

inline constexpr std::uint16_t kUCKeyActionDown = 0;
inline constexpr std::uint16_t kUCKeyActionUp = 1;
inline constexpr std::uint16_t kUCKeyActionAutoKey = 2;
inline constexpr std::uint16_t kUCKeyActionDisplay = 3;
inline constexpr std::uint32_t kUCKeyTranslateNoDeadKeysBit = 0;
inline constexpr OSStatus kUCOutputBufferTooSmall = -25340;
inline constexpr OSStatus kUCKeyLayoutCorruptErr = -25341;

// The text `virtualKeyCode` gives on `keyLayoutPtr` (UTF-16, up to `maxStringLength` units, its length in
// `actualStringLength`; a key that gives nothing gives length 0). Only the layout's level without modifiers
// exists; the layouts here have no dead keys, so `deadKeyState` is set to 0. `paramErr` for a missing layout
// or output, or an unknown key action.
OSStatus UCKeyTranslate(const UCKeyboardLayout* keyLayoutPtr, std::uint16_t virtualKeyCode,
                        std::uint16_t keyAction, std::uint32_t modifierKeyState, std::uint32_t keyboardType,
                        std::uint32_t keyTranslateOptions, std::uint32_t* deadKeyState,
                        UniCharCount maxStringLength, UniCharCount* actualStringLength,
                        UniChar unicodeString[]);

// The hardware keyboard's type.
std::uint8_t LMGetKbdType();
