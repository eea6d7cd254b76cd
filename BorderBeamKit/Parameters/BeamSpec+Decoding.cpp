/*
 * Builds a BeamSpec from JSON text by walking the parsed tree and the records side by side. The
 * compile-time type of each target picks the reading: scalars directly, lists and tables element
 * by element, and records through their own fields function, which names the members to look up.
 * These calls recurse through one Reader, which keeps the path to the current value in path_; each
 * level adds its part before reading and removes it afterwards. The first mismatch throws with
 * that path, so decode returns a complete set or nothing at all.
 */
#include "BorderBeamKit/Parameters/BeamSpec.hpp"

#include "Platform/Foundation/Coding/DecodingError.hpp"
#include "Platform/Foundation/Coding/JSONDecoder.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <type_traits>
#include <utility>

namespace BorderBeamKit {

namespace {

using Foundation::DecodingError;
using Json = nlohmann::json;

// The file is read by the platform decoder's default rules, strictly: every member is exactly its field's name,
// a required member must be present and not null, numbers are never made from text, and an integer field takes
// only an integral number within 64 bits. A damaged file is refused whole rather than read in part.
class Reader {
public:
    // The last branch takes any type not named before it to be a record, so a new kind of field
    // needs a static fields function or a branch of its own here.
    template <class T> void read(const Json& json, T& value) {
        if constexpr (std::is_same_v<T, double>) {
            if (!json.is_number()) {
                fail(DecodingError::Kind::typeMismatch, "Expected a number but found " + kind(json) + ".");
            }
            value = json.get<double>();
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
            value = integer(json);
        } else if constexpr (std::is_same_v<T, bool>) {
            if (!json.is_boolean()) {
                fail(DecodingError::Kind::typeMismatch, "Expected a Boolean but found " + kind(json) + ".");
            }
            value = json.get<bool>();
        } else if constexpr (std::is_same_v<T, std::string>) {
            if (!json.is_string()) {
                fail(DecodingError::Kind::typeMismatch, "Expected text but found " + kind(json) + ".");
            }
            value = json.get<std::string>();
        } else {
            readRecord(json, value);
        }
    }

    template <class T> void read(const Json& json, std::vector<T>& list) {
        if (!json.is_array()) {
            fail(DecodingError::Kind::typeMismatch, "Expected a list but found " + kind(json) + ".");
        }
        list.clear();
        list.reserve(json.size());
        for (std::size_t index = 0; index < json.size(); ++index) {
            path_.push_back("Index " + std::to_string(index));
            const Json& element = json[index];
            // Checked here so that null is reported as a missing value rather than as a type
            // mismatch from the nested read.
            if (element.is_null()) {
                fail(DecodingError::Kind::valueNotFound, "Found null in a list.");
            }
            read(element, list.emplace_back());
            path_.pop_back();
        }
    }

    template <class T> void read(const Json& json, BeamTable<T>& table) {
        if (!json.is_object()) {
            fail(DecodingError::Kind::typeMismatch, "Expected a table but found " + kind(json) + ".");
        }
        table.clear();
        for (auto member = json.begin(); member != json.end(); ++member) {
            path_.push_back(member.key());
            if (member->is_null()) {
                fail(DecodingError::Kind::valueNotFound, "Found null in a table.");
            }
            // The table was cleared, so indexing adds a default value that the nested read then
            // fills in place.
            read(*member, table[member.key()]);
            path_.pop_back();
        }
    }

private:
    template <class Record> void readRecord(const Json& json, Record& record) {
        if (!json.is_object()) {
            fail(DecodingError::Kind::typeMismatch, "Expected an object but found " + kind(json) + ".");
        }
        // The generic lambda lets overload resolution choose for each field: a std::optional goes
        // to the lenient readField, other types to the strict one.
        Record::fields(record, [&](const char* key, auto& field) { readField(json, key, field); });
    }

    template <class T> void readField(const Json& object, const char* key, T& field) {
        // Pushed before the look-up so that the error for an absent key also has that key in its
        // path.
        path_.emplace_back(key);
        auto member = object.find(key);
        if (member == object.end()) {
            fail(DecodingError::Kind::keyNotFound, std::string("No value for the key \"") + key + "\".");
        }
        if (member->is_null()) {
            fail(DecodingError::Kind::valueNotFound, std::string("Found null for the key \"") + key + "\".");
        }
        read(*member, field);
        path_.pop_back();
    }

    template <class T> void readField(const Json& object, const char* key, std::optional<T>& field) {
        path_.emplace_back(key);
        auto member = object.find(key);
        // Reset first, so an absent or null member leaves nothing. A member that is present with
        // the wrong type still fails in read.
        field.reset();
        if (member != object.end() && !member->is_null()) {
            read(*member, field.emplace());
        }
        path_.pop_back();
    }

    std::int64_t integer(const Json& json) {
        // The JSON library counts unsigned values as integers too, so they are excluded here and
        // range-checked below; signed ones fit as they are.
        if (json.is_number_integer() && !json.is_number_unsigned()) {
            return json.get<std::int64_t>();
        }
        if (json.is_number_unsigned()) {
            auto value = json.get<std::uint64_t>();
            if (std::in_range<std::int64_t>(value)) {
                return static_cast<std::int64_t>(value);
            }
        } else if (json.is_number_float()) {
            double value = json.get<double>();
            // The upper bound is exclusive because 2^63 is exact as a double but one past the
            // largest 64-bit integer. 3.0 reads as 3, while 2.5 falls through to the failure at
            // the end.
            if (std::isfinite(value) && std::trunc(value) == value && value >= -9223372036854775808.0 &&
                value < 9223372036854775808.0) {
                return static_cast<std::int64_t>(value);
            }
        } else {
            fail(DecodingError::Kind::typeMismatch, "Expected an integer but found " + kind(json) + ".");
        }
        fail(DecodingError::Kind::dataCorrupted, "The number " + json.dump() + " is not a 64-bit integer.");
    }

    static std::string kind(const Json& json) { return json.type_name(); }

    // Parts are joined from the outside in, as in "pulse → ringMap → Index 2 → region". The throw
    // does not unwind path_, so a Reader must not be used again after a failure.
    [[noreturn]] void fail(DecodingError::Kind kind, const std::string& description) const {
        std::string where;
        for (const auto& part : path_) {
            where += where.empty() ? part : " → " + part;
        }
        throw DecodingError(kind, where.empty() ? description : description + " (at " + where + ")", path_);
    }

    std::vector<std::string> path_;
};

} // namespace

BeamSpec BeamSpec::decode(std::string_view text) {
    Json json = Foundation::JSONDecoder::parse(text);
    BeamSpec spec;
    Reader().read(json, spec);
    return spec;
}

} // namespace BorderBeamKit
