#pragma once

#include "Platform/CoreGraphics/Types/CFValue.hpp"
#include "Platform/CoreGraphics/Types/CGTypes.hpp"

#include <cstdint>
#include <string>

// Result codes of the keyboard services (`OSStatus` and `noErr` are shared with the window server's).
inline constexpr OSStatus paramErr = -50;

// The keys of one symbolic hot key's dictionary.
inline const std::string kHISymbolicHotKeyCode = "kHISymbolicHotKeyCode";
inline const std::string kHISymbolicHotKeyModifiers = "kHISymbolicHotKeyModifiers";
inline const std::string kHISymbolicHotKeyEnabled = "kHISymbolicHotKeyEnabled";

// Carbon modifier bits.
inline constexpr std::uint32_t cmdKey = 0x100;
inline constexpr std::uint32_t shiftKey = 0x200;
inline constexpr std::uint32_t alphaLock = 0x400;
inline constexpr std::uint32_t optionKey = 0x800;
inline constexpr std::uint32_t controlKey = 0x1000;
inline constexpr std::uint32_t kEventKeyModifierFnMask = 0x20000;

// The system's keyboard shortcuts as the keyboard settings keep them: an array with one dictionary per hot
// key (its key code, its Carbon modifiers and whether it is on), in the window server's order. On failure the
// status is not `noErr` and `outHotKeyArray` is left alone.
OSStatus CopySymbolicHotKeys(CFArrayRef* outHotKeyArray);
