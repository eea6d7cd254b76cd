/*
 * Hands out the machine's keyboard layout as a snapshot and translates key codes into text from
 * it. Copying a source encodes the layout into one block of bytes; callers fetch that block
 * through the property and data accessors and pass it to `UCKeyTranslate`, which walks the entries
 * until it meets the key. The encoder and the translator share the byte format, so a change to one
 * needs the same change in the other.
 */
#include "Platform/Carbon/TextInputSources.hpp"

#include "Platform/Simulator/Machine.hpp"

#include <cstring>
#include <vector>

// One layout as the machine had it when the source was copied.
class TISInputSource {
public:
    std::string identifier;
    // Stays null for a layout without Unicode data.
    CFDataRef keyLayoutData;
};

namespace {

// The key data: "uchr", the total byte count and the entry count (32 bits each, little-endian), then per key
// its code and its count of UTF-16 units (16 bits each) followed by the units.
constexpr char magic[4] = {'u', 'c', 'h', 'r'};
// Three fields of 4 bytes each; the first key entry starts at this offset.
constexpr std::size_t headerSize = 12;

template <class T> void put(std::vector<std::uint8_t>& bytes, T value) {
    std::uint8_t raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    bytes.insert(bytes.end(), raw, raw + sizeof(T));
}

// Copies through memcpy because the address need not be aligned for T.
template <class T> T get(const std::uint8_t* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

CFDataRef encodedLayout(const Simulator::Keyboard::Layout& layout) {
    std::vector<std::uint8_t> bytes(magic, magic + 4);
    // Holds the place of the total size, which is known only once the entries are written and is
    // then filled in at offset 4. A layout with one key giving "ab" takes 12 + 4 + 4 = 20 bytes.
    put<std::uint32_t>(bytes, 0);
    put<std::uint32_t>(bytes, static_cast<std::uint32_t>(layout.size()));
    for (const auto& [keyCode, text] : layout) {
        put<std::uint16_t>(bytes, keyCode);
        put<std::uint16_t>(bytes, static_cast<std::uint16_t>(text.size()));
        for (char16_t unit : text) {
            put<std::uint16_t>(bytes, unit);
        }
    }
    auto size = static_cast<std::uint32_t>(bytes.size());
    std::memcpy(bytes.data() + 4, &size, sizeof(size));
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

} // namespace

TISInputSourceRef TISCopyCurrentASCIICapableKeyboardLayoutInputSource() {
    auto state = Simulator::Machine::current()->keyboard().layoutState();
    if (!state.layout) {
        return nullptr;
    }
    auto source = std::make_shared<TISInputSource>();
    source->identifier = state.identifier;
    if (state.hasUnicodeData) {
        source->keyLayoutData = encodedLayout(*state.layout);
    }
    return source;
}

CFDataRef TISGetInputSourceProperty(const TISInputSourceRef& source, const std::string& propertyKey) {
    if (!source || propertyKey != kTISPropertyUnicodeKeyLayoutData) {
        return nullptr;
    }
    return source->keyLayoutData;
}

std::string TISGetInputSourceID(const TISInputSourceRef& source) {
    return source ? source->identifier : "";
}

const std::uint8_t* CFDataGetBytePtr(const CFDataRef& data) {
    return data ? data->data() : nullptr;
}

CFIndex CFDataGetLength(const CFDataRef& data) {
    return data ? static_cast<CFIndex>(data->size()) : 0;
}

OSStatus UCKeyTranslate(const UCKeyboardLayout* keyLayoutPtr, std::uint16_t virtualKeyCode,
                        std::uint16_t keyAction, std::uint32_t, std::uint32_t, std::uint32_t,
                        std::uint32_t* deadKeyState, UniCharCount maxStringLength,
                        UniCharCount* actualStringLength, UniChar unicodeString[]) {
    // The key action is only checked for its range; all four actions give the same text.
    if (!keyLayoutPtr || !deadKeyState || !actualStringLength || (!unicodeString && maxStringLength > 0) ||
        keyAction > kUCKeyActionDisplay) {
        return paramErr;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(keyLayoutPtr);
    if (std::memcmp(bytes, magic, 4) != 0) {
        return kUCKeyLayoutCorruptErr;
    }
    // The block states its own length and no other length is passed in, so the caller must supply
    // at least that many readable bytes.
    std::size_t size = get<std::uint32_t>(bytes + 4);
    auto count = get<std::uint32_t>(bytes + 8);
    if (size < headerSize) {
        return kUCKeyLayoutCorruptErr;
    }
    *deadKeyState = 0;
    *actualStringLength = 0;
    std::size_t position = headerSize;
    for (std::uint32_t entry = 0; entry < count; ++entry) {
        // The unsigned subtraction cannot wrap: `position` starts at the header size, which `size`
        // was checked to reach, and grows only by amounts already checked to fit.
        if (size - position < 4) {
            return kUCKeyLayoutCorruptErr;
        }
        auto keyCode = get<std::uint16_t>(bytes + position);
        auto length = get<std::uint16_t>(bytes + position + 2);
        position += 4;
        if (size - position < std::size_t{length} * 2) {
            return kUCKeyLayoutCorruptErr;
        }
        if (keyCode == virtualKeyCode) {
            // Text that does not fit is refused whole: no unit is written and the reported length
            // stays 0.
            if (length > maxStringLength) {
                return kUCOutputBufferTooSmall;
            }
            for (std::uint16_t unit = 0; unit < length; ++unit) {
                unicodeString[unit] = static_cast<UniChar>(get<std::uint16_t>(bytes + position + unit * 2));
            }
            *actualStringLength = length;
            return noErr;
        }
        position += std::size_t{length} * 2;
    }
    // A key without an entry is no error; the length set to 0 above is the answer.
    return noErr;
}

std::uint8_t LMGetKbdType() {
    return static_cast<std::uint8_t>(Simulator::Machine::current()->keyboard().keyboardType());
}
