#pragma once

#include "Platform/CoreGraphics/Types/CFValue.hpp"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace Simulator {

class Machine;

// The machine's keyboard: keys typed by tests and the keyboard layout that gives each key its text.
//
// A typed key enters the event stream like the hardware's: it passes the event taps, then the window server's
// hot keys (a desktop's hot key, Mission Control's) take it, or else the front application gets it (the input
// devices' observers hear it with that application as its target). The layout is the US one; tests can give a
// key other text (two characters, or none), take the layout's text data away or remove the layout. The
// system's symbolic hot keys as the keyboard settings list them can carry malformed entries, and listing them
// can fail.
class Keyboard {
public:
    explicit Keyboard(Machine& machine) : machine_(machine) {}
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    // Key down, then key up. `flags` are the modifier flags held (Control is 0x40000).
    void typeKey(std::uint16_t keyCode, std::uint64_t flags = 0);
    void pressKey(std::uint16_t keyCode, std::uint64_t flags = 0);
    void releaseKey(std::uint16_t keyCode, std::uint64_t flags = 0);
    // The flags a Mac keyboard adds to a key by itself: the function flag of the keys that are not characters
    // (arrows, function keys, Home, End, the page keys, forward delete).
    static std::uint64_t hardwareFlags(std::uint16_t keyCode);
    // The flags of the modifier keys (Command, Shift, Option, Control, either side) pressed and not yet released:
    // what the pointer's events carry, so a test holds Control down and clicks.
    std::uint64_t heldModifierFlags() const;

    // MARK: Layout

    // Key code → the UTF-16 text the key gives with no modifier held; keys that give nothing are left out.
    using Layout = std::map<std::uint16_t, std::u16string>;
    struct LayoutState {
        // Nothing while no ASCII-capable layout is installed.
        std::optional<Layout> layout;
        bool hasUnicodeData = true;
        std::string identifier;
    };
    LayoutState layoutState() const;
    // The text of one key (empty: the key gives nothing).
    void setKeyText(std::uint16_t keyCode, std::u16string text);
    void setLayoutInstalled(bool installed);
    void setLayoutHasUnicodeData(bool hasData);
    // The US layout again.
    void resetLayout();
    // The hardware keyboard's type, as the layout services report it.
    std::uint32_t keyboardType() const;

    // MARK: Symbolic hot keys as the keyboard settings list them

    // Entries listed after the window server's own (anything, malformed ones included).
    void setExtraSymbolicHotKeyEntries(CFValue::Array entries);
    CFValue::Array extraSymbolicHotKeyEntries() const;
    // The status the listing answers; 0 lists.
    void setSymbolicHotKeysStatus(std::int32_t status);
    std::int32_t symbolicHotKeysStatus() const;

private:
    void sendKey(std::uint32_t type, std::uint16_t keyCode, std::uint64_t flags);

    Machine& machine_;
    mutable std::mutex mutex_;
    bool layoutInstalled_ = true;
    bool hasUnicodeData_ = true;
    std::map<std::uint16_t, std::u16string> changedKeys_;
    CFValue::Array extraHotKeys_;
    std::int32_t hotKeysStatus_ = 0;
    // Held modifier key → the flags it was pressed with.
    std::map<std::uint16_t, std::uint64_t> heldModifiers_;
};

} // namespace Simulator
