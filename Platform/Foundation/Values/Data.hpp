#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Foundation {

class URL;

struct DataWritingOptions {
    // Write a temporary file in the same folder, flush it to disk, then rename it over the destination.
    bool atomic = false;
    // Fail with `fileWriteFileExists` when the destination exists.
    bool withoutOverwriting = false;
};

// A byte buffer. A type of its own (not a plain vector) so that its JSON form is Base64 text.
class Data : public std::vector<std::uint8_t> {
public:
    using std::vector<std::uint8_t>::vector;
    Data() = default;
    explicit Data(std::string_view bytes) : std::vector<std::uint8_t>(bytes.begin(), bytes.end()) {}

    // The bytes as a string, unchanged (no decoding).
    std::string toString() const { return std::string(begin(), end()); }
    std::string_view view() const { return {reinterpret_cast<const char*>(data()), size()}; }

    std::string base64EncodedString() const;
    // Strict Base64 with padding; anything else gives nothing.
    static std::optional<Data> fromBase64(std::string_view text);

    using WritingOptions = DataWritingOptions;

    // `Data(contentsOf:)`: throws `CocoaError`.
    static Data contentsOf(const URL& url);
    // `write(to:options:)`: throws `CocoaError`.
    void write(const URL& url, WritingOptions options = {}) const;
};

} // namespace Foundation

// JSON form: Base64 text. A specialisation, so the vector base never decides it.
template <> struct nlohmann::adl_serializer<Foundation::Data> {
    static void to_json(nlohmann::json& json, const Foundation::Data& data);
    static void from_json(const nlohmann::json& json, Foundation::Data& data);
};
