/*
 * Turns JSON values into text appended to a string, either from a whole tree or from a stream of
 * begin, key, value and end calls. The tree goes through a recursive writer, and the streaming
 * calls hand most of their work to the same writer, so both follow one set of formatting rules.
 * For an open container the streaming side remembers whether it is an object and whether it is
 * still empty, and decides commas and line breaks from that. Its calls must nest properly, and
 * inside an object a key comes before its value.
 */
#include "Platform/Foundation/Coding/JSONEncoder.hpp"

#include "Platform/Foundation/Coding/EncodingError.hpp"
#include "Platform/Foundation/Coding/JSONDecoder.hpp"
#include "Platform/Foundation/Coding/UTF8Sequence.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace Foundation {
namespace {

// The bytes text keeps as they are in every style: printable ASCII but the quote, the backslash and the
// slash.
constexpr auto plainTextBytes = [] {
    std::array<bool, 256> plain{};
    // The range takes in 0x7F too, which JSON lets stand unescaped. The slash is left out because
    // its treatment depends on the options, which string() checks.
    for (int c = 0x20; c < 0x80; ++c) {
        plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\' && c != '/';
    }
    return plain;
}();

// Holds references to the options and the output, so it must not outlive either; the streaming
// calls make one for a single step.
class Writer {
public:
    friend class Foundation::JSONTextWriter;

    Writer(const JSONEncoder::OutputFormatting& options, std::string& out) : options_(options), out_(out) {}

    // The depth is the level of the line the value starts on; children are written at depth + 1.
    // Containers recurse, so a very deep tree costs stack in proportion.
    void value(const nlohmann::json& json, int depth) {
        switch (json.type()) {
        case nlohmann::json::value_t::null:
        case nlohmann::json::value_t::discarded:
            out_ += "null";
            break;
        case nlohmann::json::value_t::boolean:
            out_ += json.get<bool>() ? "true" : "false";
            break;
        case nlohmann::json::value_t::number_integer:
            integer(json.get<std::int64_t>());
            break;
        case nlohmann::json::value_t::number_unsigned:
            integer(json.get<std::uint64_t>());
            break;
        case nlohmann::json::value_t::number_float:
            // The text is found by the node's address, so it is there only for the tree being
            // decoded: 2.50 stays 2.50 from that tree, while a copy of it writes 2.5.
            if (auto text = options_.numbersAsRead ? JSONDecoder::numberTextAsRead(json) : std::nullopt) {
                out_ += *text;
            } else {
                number(json.get<double>());
            }
            break;
        case nlohmann::json::value_t::string:
            string(json.get_ref<const std::string&>());
            break;
        case nlohmann::json::value_t::binary:
            throw EncodingError("Binary values have no JSON form.");
        case nlohmann::json::value_t::array:
            array(json, depth);
            break;
        case nlohmann::json::value_t::object:
            object(json, depth);
            break;
        }
    }

private:
    template <class I> void integer(I value) {
        // The longest 64-bit integers take 20 characters, sign included, so the conversion cannot
        // run out of room.
        char buffer[24];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        out_.append(buffer, result.ptr);
    }

    // The range test must precede the cast, as converting a double outside int's range is
    // undefined. NaN fails that test and goes on to the finite check. So 42.0 is written as 42,
    // and 2.5 takes the general conversion.
    void number(double value) {
        // A whole number of at most four digits: its shortest form is its digits (an exponent is never
        // shorter), written without the general conversion. Negative zero keeps its sign that way.
        if (value > -10000 && value < 10000 && value == static_cast<double>(static_cast<int>(value)) &&
            !(value == 0 && std::signbit(value))) {
            integer(static_cast<int>(value));
            return;
        }
        // Must come before the conversion, which would write "inf" or "nan", and neither is JSON.
        if (!std::isfinite(value)) {
            throw EncodingError("Unable to encode the non-finite number " + std::to_string(value) + ".");
        }
        char buffer[32];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        out_.append(buffer, result.ptr);
    }

    // One pass: text is copied in runs between the bytes that need escaping (most text has none), and only
    // the bytes past ASCII are checked as UTF-8.
    void string(std::string_view text) {
        out_.push_back('"');
        // The run starts at the first byte not yet copied; everything from there up to the current
        // position goes out unchanged.
        const char* run = text.data();
        const char* const end = run + text.size();
        const char* at = run;
        while (at != end) {
            while (at != end && plainTextBytes[static_cast<unsigned char>(*at)]) {
                ++at;
            }
            if (at == end) {
                break;
            }
            auto c = static_cast<unsigned char>(*at);
            if (c >= 0x80) {
                auto length = wellFormedUTF8Length(at, end);
                if (length == 0) {
                    throw EncodingError("Unable to encode text that is not valid UTF-8.");
                }
                // The sequence stays in the run, so characters past ASCII are copied as they are,
                // not escaped.
                at += length;
                continue;
            }
            // Of the ASCII bytes the table stops at, only a slash can pass here, and only when the
            // options leave slashes alone.
            if (c >= 0x20 && c != '"' && c != '\\' && (c != '/' || options_.withoutEscapingSlashes)) {
                ++at;
                continue;
            }
            out_.append(run, at);
            escape(c);
            // The new run starts past the escaped byte: for a"b, the a is copied, the quote is
            // escaped, and b opens the next run.
            run = ++at;
        }
        out_.append(run, end);
        out_.push_back('"');
    }

    void escape(unsigned char c) {
        static constexpr char digits[] = "0123456789abcdef";
        switch (c) {
        case '"':
            out_ += "\\\"";
            break;
        case '\\':
            out_ += "\\\\";
            break;
        case '/':
            out_ += "\\/";
            break;
        case '\n':
            out_ += "\\n";
            break;
        case '\r':
            out_ += "\\r";
            break;
        case '\t':
            out_ += "\\t";
            break;
        case '\b':
            out_ += "\\b";
            break;
        case '\f':
            out_ += "\\f";
            break;
        default:
            out_ += "\\u00";
            out_.push_back(digits[c >> 4]);
            out_.push_back(digits[c & 0x0F]);
        }
    }

    void array(const nlohmann::json& json, int depth) {
        // An empty container stays on one line even when pretty printed; close() keeps the same
        // rule for streamed ones.
        if (json.empty()) {
            out_ += "[]";
            return;
        }
        out_.push_back('[');
        bool first = true;
        for (const auto& element : json) {
            if (!first) {
                out_.push_back(',');
            }
            first = false;
            newline(depth + 1);
            value(element, depth + 1);
        }
        newline(depth);
        out_.push_back(']');
    }

    void object(const nlohmann::json& json, int depth) {
        if (json.empty()) {
            out_ += "{}";
            return;
        }
        out_.push_back('{');
        bool first = true;
        // The library keeps members sorted by name, so they come out in that order, not in the
        // order they were added.
        for (auto it = json.begin(); it != json.end(); ++it) {
            if (!first) {
                out_.push_back(',');
            }
            first = false;
            newline(depth + 1);
            string(it.key());
            out_ += options_.prettyPrinted ? " : " : ":";
            value(it.value(), depth + 1);
        }
        newline(depth);
        out_.push_back('}');
    }

    // Does nothing in compact output; otherwise indents two spaces a level, so depth 2 gives four.
    void newline(int depth) {
        if (options_.prettyPrinted) {
            out_.push_back('\n');
            out_.append(static_cast<std::size_t>(depth) * 2, ' ');
        }
    }

    const JSONEncoder::OutputFormatting& options_;
    std::string& out_;
};

} // namespace

// Outer levels use the fixed storage and only deeper ones the growing one, so shallow output needs
// no allocation for this stack.
void JSONTextWriter::push(Container container) {
    if (depth_ < inlineDepth) {
        inline_[depth_] = container;
    } else {
        deeper_.push_back(container);
    }
    ++depth_;
}

void JSONTextWriter::pop() {
    // The depth still counts the container being removed, hence > here against < in push: with an
    // inline depth of 8, the ninth push sees 8 and the matching pop sees 9, and both use the
    // deeper storage.
    if (depth_ > inlineDepth) {
        deeper_.pop_back();
    }
    --depth_;
}

void JSONTextWriter::beforeValue() {
    // In an object the key has already written the comma and line break, and a value at the top
    // level needs neither.
    if (depth_ > 0 && !innermost().object) {
        separate(innermost());
    }
}

void JSONTextWriter::separate(Container& container) {
    if (!container.empty) {
        out_.push_back(',');
    }
    // Clearing the flag makes the next item write a comma and tells close() to put the bracket on
    // its own line.
    container.empty = false;
    Writer(options_, out_).newline(static_cast<int>(depth_));
}

void JSONTextWriter::value(const nlohmann::json& json) {
    beforeValue();
    // Passing the current depth indents a whole tree as part of the surrounding stream.
    Writer(options_, out_).value(json, static_cast<int>(depth_));
}

void JSONTextWriter::string(std::string_view text) {
    beforeValue();
    Writer(options_, out_).string(text);
}

void JSONTextWriter::number(double value) {
    beforeValue();
    Writer(options_, out_).number(value);
}

void JSONTextWriter::boolean(bool value) {
    beforeValue();
    out_ += value ? "true" : "false";
}

void JSONTextWriter::integer(std::int64_t value) {
    beforeValue();
    Writer(options_, out_).integer(value);
}

void JSONTextWriter::integer(std::uint64_t value) {
    beforeValue();
    Writer(options_, out_).integer(value);
}

// The name is copied without escaping or a UTF-8 check, so it must hold nothing that needs either;
// key() takes arbitrary names.
void JSONTextWriter::plainKey(std::string_view name) {
    if (options_.prettyPrinted) {
        separate(innermost());
        out_.push_back('"');
        out_.append(name);
        out_ += "\" : ";
        return;
    }
    // Compact: the comma, the quoted name and the colon in one step, as a record writes many keys.
    auto& container = innermost();
    const bool comma = !container.empty;
    container.empty = false;
    const std::size_t at = out_.size();
    // The 3 covers two quotes and the colon: "id" after another member adds 1 + 2 + 3 = 6 bytes,
    // and the writes below must fill exactly that many.
    out_.resize(at + (comma ? 1 : 0) + name.size() + 3);
    char* to = out_.data() + at;
    if (comma) {
        *to++ = ',';
    }
    *to++ = '"';
    std::memcpy(to, name.data(), name.size());
    to += name.size();
    *to++ = '"';
    *to = ':';
}

void JSONTextWriter::plainKey(std::string_view name, std::string_view compactText) {
    if (options_.prettyPrinted) {
        plainKey(name);
        return;
    }
    auto& container = innermost();
    // The compact text must be the comma, the quoted name and the colon, such as ,"id": and the
    // first member drops the comma. An empty text would make substr throw there.
    out_.append(container.empty ? compactText.substr(1) : compactText);
    container.empty = false;
}

void JSONTextWriter::beginObject() {
    // Runs before the push, while the parent is still innermost, so the comma and line break are
    // settled against the parent.
    beforeValue();
    out_.push_back('{');
    push({true, true});
}

void JSONTextWriter::key(std::string_view name) {
    separate(innermost());
    Writer(options_, out_).string(name);
    out_ += options_.prettyPrinted ? " : " : ":";
}

void JSONTextWriter::endObject() {
    close('}');
}

void JSONTextWriter::beginArray() {
    beforeValue();
    out_.push_back('[');
    push({false, true});
}

void JSONTextWriter::endArray() {
    close(']');
}

void JSONTextWriter::close(char bracket) {
    // Read before the pop, which makes the parent innermost. The line break comes after it, so the
    // bracket is indented one level less than the contents.
    bool empty = innermost().empty;
    pop();
    if (!empty) {
        Writer(options_, out_).newline(static_cast<int>(depth_));
    }
    out_.push_back(bracket);
}

std::string JSONEncoder::write(const nlohmann::json& json) const {
    // The text grows in a local string, so an encoding error leaves the caller no partial result.
    std::string out;
    Writer(outputFormatting, out).value(json, 0);
    return out;
}

} // namespace Foundation
