/*
 * Derives identifiers from text by hashing, or from another identifier by 128-bit addition, so
 * equal inputs give equal results.
 */
#include "Utils/Identifiers/UUID+Derived.hpp"

#include "Platform/CommonCrypto/CommonDigest.hpp"

#include <string>

namespace Utils {

Foundation::UUID nameBased(std::string_view name, std::string_view nameSpace) {
    std::string text;
    text.reserve(nameSpace.size() + 1 + name.size());
    // The separator keeps namespace "a" with name "bc" apart from namespace "ab" with name "c".
    text.append(nameSpace).append("|").append(name);
    unsigned char digest[CC_SHA256_DIGEST_LENGTH];
    CC_SHA256(text.data(), static_cast<CC_LONG>(text.size()), digest);
    Foundation::UUID::Bytes bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = digest[i];
    }
    // The high half becomes the version and the low half stays hash, so 0xAB becomes 0x5B.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x50);
    // Only the top two bits are replaced: 0xFF becomes 0xBF.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return Foundation::UUID(bytes);
}

bool isZero(const Foundation::UUID& uuid) {
    return uuid == zeroUUID;
}

Foundation::UUID advanced(const Foundation::UUID& uuid, std::uint64_t amount) {
    auto bytes = uuid.bytes();
    // Add from the least significant byte up; the carry out of byte 0 is dropped.
    unsigned carry = 0;
    for (std::size_t i = bytes.size(); i-- > 0;) {
        // At most 255 + 255 + 1 = 511, so the carry is 0 or 1. After eight rounds `amount` is used
        // up and only the carry travels on.
        unsigned sum = bytes[i] + static_cast<unsigned>(amount & 0xFF) + carry;
        bytes[i] = static_cast<std::uint8_t>(sum & 0xFF);
        carry = sum >> 8;
        amount >>= 8;
    }
    return Foundation::UUID(bytes);
}

} // namespace Utils
