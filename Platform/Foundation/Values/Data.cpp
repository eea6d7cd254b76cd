/*
 * Converts byte buffers to and from Base64 text and moves them to and from files. The encoder and
 * decoder both work on 24-bit groups, three bytes against four characters of six bits each. The
 * JSON hooks at the end build on that pair and turn a failed decode into a DecodingError, while
 * reading and writing are handed to the file helpers with the URL's path.
 */
#include "Platform/Foundation/Values/Data.hpp"

#include "Platform/Foundation/Coding/DecodingError.hpp"
#include "Platform/Foundation/Files/FileIO.hpp"
#include "Platform/Foundation/Values/URL.hpp"

namespace Foundation {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

} // namespace

std::string Data::base64EncodedString() const {
    std::string text;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    text.reserve((size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= size(); i += 3) {
        unsigned group = (unsigned((*this)[i]) << 16) | (unsigned((*this)[i + 1]) << 8) | (*this)[i + 2];
        text.push_back(alphabet[(group >> 18) & 63]);
        text.push_back(alphabet[(group >> 12) & 63]);
        text.push_back(alphabet[(group >> 6) & 63]);
        text.push_back(alphabet[group & 63]);
    }
    // One or two bytes may be left, and the missing low bits stay zero. For "Ma" the group is
    // 0x4D6100, whose six-bit values 19, 22 and 4 give "TWE", then one "=".
    std::size_t rest = size() - i;
    if (rest > 0) {
        unsigned group = unsigned((*this)[i]) << 16;
        if (rest == 2) {
            group |= unsigned((*this)[i + 1]) << 8;
        }
        text.push_back(alphabet[(group >> 18) & 63]);
        text.push_back(alphabet[(group >> 12) & 63]);
        text.push_back(rest == 2 ? alphabet[(group >> 6) & 63] : '=');
        text.push_back('=');
    }
    return text;
}

std::optional<Data> Data::fromBase64(std::string_view text) {
    // Empty text passes this test and decodes to empty data, not to a failure.
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    Data data;
    data.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int values[4];
        int padding = 0;
        for (int j = 0; j < 4; ++j) {
            char c = text[i + static_cast<std::size_t>(j)];
            // Padding counts only as the third or fourth character of the final group; elsewhere
            // "=" reaches base64Value, which gives -1 and fails the decode.
            if (c == '=' && last && j >= 2) {
                values[j] = 0;
                ++padding;
                continue;
            }
            if (padding > 0) {
                return std::nullopt; // data after padding
            }
            values[j] = base64Value(c);
            if (values[j] < 0) {
                return std::nullopt;
            }
        }
        unsigned group = (unsigned(values[0]) << 18) | (unsigned(values[1]) << 12) |
                         (unsigned(values[2]) << 6) | unsigned(values[3]);
        data.push_back(static_cast<std::uint8_t>(group >> 16));
        // Each "=" stands for one byte that was not there: "TWE=" has one, so two bytes are kept
        // and the third is dropped.
        if (padding < 2) {
            data.push_back(static_cast<std::uint8_t>(group >> 8));
        }
        if (padding < 1) {
            data.push_back(static_cast<std::uint8_t>(group));
        }
    }
    return data;
}

Data Data::contentsOf(const URL& url) {
    return readWholeFile(url.path());
}

void Data::write(const URL& url, WritingOptions options) const {
    if (options.atomic) {
        writeFileAtomically(url.path(), view(), options.withoutOverwriting);
    } else {
        writeFileInPlace(url.path(), view(), options.withoutOverwriting);
    }
}

} // namespace Foundation

void nlohmann::adl_serializer<Foundation::Data>::to_json(nlohmann::json& json, const Foundation::Data& data) {
    json = data.base64EncodedString();
}

void nlohmann::adl_serializer<Foundation::Data>::from_json(const nlohmann::json& json,
                                                           Foundation::Data& data) {
    using Foundation::DecodingError;
    // Checked first because get_ref would otherwise throw the JSON library's own error for a value
    // that is not text.
    if (!json.is_string()) {
        throw DecodingError(DecodingError::Kind::typeMismatch,
                            "Expected Base64 text but found " + std::string(json.type_name()) + ".");
    }
    auto decoded = Foundation::Data::fromBase64(json.get_ref<const std::string&>());
    if (!decoded) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, "Encountered Data is not valid Base64.");
    }
    data = std::move(*decoded);
}
