#include "Platform/Foundation/Values/UUID.hpp"

#include "Platform/Foundation/Coding/DecodingError.hpp"
#include "Platform/Foundation/Values/HexDigits.hpp"
#include "Platform/Foundation/Values/RandomBytes.hpp"

#include <array>

namespace Foundation {

UUID::UUID() {
    fillRandomBytes(bytes_.data(), bytes_.size());
    bytes_[6] = static_cast<std::uint8_t>((bytes_[6] & 0x0F) | 0x40);
    bytes_[8] = static_cast<std::uint8_t>((bytes_[8] & 0x3F) | 0x80);
}

std::optional<UUID> UUID::fromString(std::string_view text) {
    if (text.size() != 36) {
        return std::nullopt;
    }
    for (std::size_t dash : {8, 13, 18, 23}) {
        if (text[dash] != '-') {
            return std::nullopt;
        }
    }
    // Where each byte's two digits begin, between the dashes.
    static constexpr std::array<std::uint8_t, 16> digitPairs = {0,  2,  4,  6,  9,  11, 14, 16,
                                                                19, 21, 24, 26, 28, 30, 32, 34};
    Bytes bytes{};
    for (std::size_t byteIndex = 0; byteIndex < bytes.size(); ++byteIndex) {
        int high = detail::hexDigitValue(text[digitPairs[byteIndex]]);
        int low = detail::hexDigitValue(text[digitPairs[byteIndex] + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes[byteIndex] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return UUID(bytes);
}

std::string UUID::uuidString() const {
    const char* digits = detail::upperHexDigits;
    // Filled in place: identifiers are written for every message and log line of the links.
    std::string text(36, '-');
    char* to = text.data();
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            ++to;
        }
        *to++ = digits[bytes_[i] >> 4];
        *to++ = digits[bytes_[i] & 0x0F];
    }
    return text;
}

void to_json(nlohmann::json& json, const UUID& uuid) {
    json = uuid.uuidString();
}

void from_json(const nlohmann::json& json, UUID& uuid) {
    if (!json.is_string()) {
        throw DecodingError(DecodingError::Kind::typeMismatch,
                            "Expected UUID text but found " + std::string(json.type_name()) + ".");
    }
    auto parsed = UUID::fromString(json.get_ref<const std::string&>());
    if (!parsed) {
        throw DecodingError(DecodingError::Kind::dataCorrupted,
                            "Attempted to decode UUID from invalid UUID string.");
    }
    uuid = *parsed;
}

} // namespace Foundation
