#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <bit>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Foundation {

// A 128-bit identifier. A default-made one is new and random (version 4), as on the platform.
class UUID {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    UUID();
    explicit constexpr UUID(const Bytes& bytes) : bytes_(bytes) {}

    // Canonical 8-4-4-4-12 hexadecimal text, upper or lower case; anything else gives nothing.
    static std::optional<UUID> fromString(std::string_view text);

    // Canonical text in upper case.
    std::string uuidString() const;

    // The same 36 characters held in place, for text that is written on at once (messages, log lines).
    class Text {
    public:
        static constexpr std::size_t length = 36;
        std::string_view view() const noexcept { return {characters_.data(), length}; }
        operator std::string_view() const noexcept { return view(); }

    private:
        friend class UUID;
        std::array<char, length> characters_;
    };
    Text text() const noexcept;
    constexpr const Bytes& bytes() const noexcept { return bytes_; }

    friend constexpr bool operator==(const UUID&, const UUID&) = default;
    // The bytes as two big-endian numbers, the first eight bytes (index 0), then the last eight.
    constexpr std::uint64_t word(std::size_t index) const noexcept {
        auto words = std::bit_cast<std::array<std::uint64_t, 2>>(bytes_);
        return std::endian::native == std::endian::little ? __builtin_bswap64(words[index]) : words[index];
    }

    // The bytes' order, compared as the two words: maps keyed by identifiers compare often, and the byte-wise
    // comparison is a library call each time.
    friend constexpr std::strong_ordering operator<=>(const UUID& left, const UUID& right) noexcept {
        auto high = left.word(0) <=> right.word(0);
        return high != 0 ? high : left.word(1) <=> right.word(1);
    }

private:
    Bytes bytes_;
};

// JSON form: the upper-case text.
void to_json(nlohmann::json& json, const UUID& uuid);
void from_json(const nlohmann::json& json, UUID& uuid);

} // namespace Foundation

template <> struct std::hash<Foundation::UUID> {
    std::size_t operator()(const Foundation::UUID& uuid) const noexcept {
        return static_cast<std::size_t>(uuid.word(0) ^ (uuid.word(1) * 0x9E3779B97F4A7C15ULL));
    }
};
