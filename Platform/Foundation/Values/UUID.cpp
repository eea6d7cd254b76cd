/*
 * Makes random identifiers and converts them to and from their 36-character text. Two tables built
 * at compile time serve the conversions: one gives a byte's two digits, the other a character's
 * value, and digitPlaces ties both to the text layout. uuidString and the JSON form go through
 * text, while reading JSON goes through fromString.
 */
#include "Platform/Foundation/Values/UUID.hpp"

#include "Platform/Foundation/Coding/DecodingError.hpp"
#include "Platform/Foundation/Values/HexDigits.hpp"
#include "Platform/Foundation/Values/RandomBytes.hpp"

#include <array>
#include <cstring>

namespace Foundation {

namespace {

// Where each byte's two digits begin, between the dashes.
constexpr std::array<std::uint8_t, 16> digitPlaces = {0,  2,  4,  6,  9,  11, 14, 16,
                                                      19, 21, 24, 26, 28, 30, 32, 34};

// Each byte's two upper-case digits.
constexpr auto byteDigits = [] {
    std::array<std::array<char, 2>, 256> pairs{};
    for (std::size_t byte = 0; byte < pairs.size(); ++byte) {
        pairs[byte] = {detail::upperHexDigits[byte >> 4], detail::upperHexDigits[byte & 0x0F]};
    }
    return pairs;
}();

// Each character's value as a hexadecimal digit in either case; -1 for any other.
constexpr auto digitValues = [] {
    std::array<std::int8_t, 256> values{};
    for (std::size_t c = 0; c < values.size(); ++c) {
        values[c] = static_cast<std::int8_t>(detail::hexDigitValue(static_cast<char>(c)));
    }
    return values;
}();

// Fills the 36 characters at `to`: 8-4-4-4-12 digits.
void writeText(const UUID::Bytes& bytes, char* to) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Copies two characters with no terminator. The digits fill 32 places and the dashes the
        // other four, so nothing in the buffer stays unset.
        std::memcpy(to + digitPlaces[i], byteDigits[bytes[i]].data(), 2);
    }
    for (std::size_t dash : {8, 13, 18, 23}) {
        to[dash] = '-';
    }
}

} // namespace

UUID::UUID() {
    fillRandomBytes(bytes_.data(), bytes_.size());
    // Fixes the version and variant bits and leaves 122 random ones. 0xAB becomes 0x4B here, so
    // the third group starts with 4; 0xFF in byte 8 becomes 0xBF, so the fourth starts with 8, 9,
    // A or B.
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
    Bytes bytes{};
    for (std::size_t byteIndex = 0; byteIndex < bytes.size(); ++byteIndex) {
        // The cast keeps the index within 0 to 255 where char is signed.
        int high = digitValues[static_cast<unsigned char>(text[digitPlaces[byteIndex]])];
        int low = digitValues[static_cast<unsigned char>(text[digitPlaces[byteIndex] + 1])];
        // The value -1 has its sign bit set, so the combined number is negative if either digit is
        // bad.
        if ((high | low) < 0) {
            return std::nullopt;
        }
        bytes[byteIndex] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return UUID(bytes);
}

std::string UUID::uuidString() const {
    // Identifiers are written for every message and log line of the links.
    auto characters = text();
    // The view points into the local above, so the characters must be copied before returning.
    return std::string(characters.view());
}

UUID::Text UUID::text() const noexcept {
    Text result;
    writeText(bytes_, result.characters_.data());
    return result;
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
    // Reached only after a successful parse; a throw leaves the caller's value as it was.
    uuid = *parsed;
}

} // namespace Foundation
