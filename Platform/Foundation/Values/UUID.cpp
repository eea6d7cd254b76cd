#include "Platform/Foundation/Values/UUID.hpp"

#include "Platform/Foundation/Coding/DecodingError.hpp"
#include "Platform/Foundation/Values/HexDigits.hpp"
#include "Platform/Foundation/Values/RandomBytes.hpp"

namespace Foundation {
namespace {

bool isDashPosition(std::size_t i) {
    return i == 8 || i == 13 || i == 18 || i == 23;
}

} // namespace

UUID::UUID() {
    fillRandomBytes(bytes_.data(), bytes_.size());
    bytes_[6] = static_cast<std::uint8_t>((bytes_[6] & 0x0F) | 0x40);
    bytes_[8] = static_cast<std::uint8_t>((bytes_[8] & 0x3F) | 0x80);
}

std::optional<UUID> UUID::fromString(std::string_view text) {
    if (text.size() != 36) {
        return std::nullopt;
    }
    Bytes bytes{};
    std::size_t byteIndex = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (isDashPosition(i)) {
            if (text[i] != '-') {
                return std::nullopt;
            }
            ++i;
            continue;
        }
        int high = detail::hexDigitValue(text[i]);
        int low = detail::hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0 || isDashPosition(i + 1)) {
            return std::nullopt;
        }
        bytes[byteIndex++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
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
