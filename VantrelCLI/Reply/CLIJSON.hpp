#pragma once

#include "Platform/Foundation/Coding/JSONDecoder.hpp"
#include "Platform/Foundation/Coding/JSONEncoder.hpp"
#include "VantrelCLI/Model/WireCoding.hpp"
#include "VantrelCLI/Model/WireTextReading.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace VantrelCLI::CLIJSON {

// The coders every party of the companion protocol uses: dates as ISO 8601 text in UTC, keys sorted. A new
// coder on every call, so none is shared between threads.

// Pretty: indented and "/" written as is; otherwise one compact line.
Foundation::JSONEncoder encoder(bool pretty);
Foundation::JSONDecoder decoder();

// The deepest a message of the protocol may nest: layout trees are read recursively, so a message nested more
// deeply is refused as malformed JSON, by either side, before anything is read from it.
inline constexpr std::size_t maximumMessageLevels = 128;

// One message body parsed within that nesting.
nlohmann::json parseMessage(std::string_view body);

// One message body as `encoder(false)` writes it, written straight from the message rather than from its JSON
// tree.
template <class T> std::string encodeMessage(const T& message) {
    // Room for as much as the last message of its kind took (a state's reply runs to many kilobytes), so the
    // text is not regrown step by step; a rare long one does not make every later one hold its size.
    static std::atomic<std::size_t> lastLength{0};
    constexpr std::size_t mostReserved = 65'536;
    auto compact = encoder(false);
    Foundation::JSONCodingScope scope(Foundation::JSONCodingContext{compact.dateEncodingStrategy});
    std::string text;
    text.reserve(std::min(lastLength.load(std::memory_order_relaxed), mostReserved));
    Foundation::JSONTextWriter writer(compact.outputFormatting, text);
    wire::writeText(writer, message);
    lastLength.store(text.size(), std::memory_order_relaxed);
    return text;
}

// One message body of the writer's shape read straight from its text as `decoder()` reads it; nothing for any
// other text, which only the JSON tree reads as it should.
template <class T> std::optional<T> readPlainMessage(std::string_view body) {
    return wire::readMessageText<T>(body, maximumMessageLevels, decoder().dateDecodingStrategy);
}

// One message body read as a `T` (a request or a reply) by `decoder()`: straight from the text when it has
// the writer's shape, else through its JSON tree.
template <class T> T decodeMessage(std::string_view body) {
    if (auto message = readPlainMessage<T>(body)) {
        return std::move(*message);
    }
    return decoder().decodeValue<T>(parseMessage(body));
}

} // namespace VantrelCLI::CLIJSON
