#pragma once

#include "Platform/Foundation/Values/UUID.hpp"
#include "coding-support/Containers/KeyedDecodingContainer.hpp"
#include "coding-support/Containers/KeyedEncodingContainer.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string_view>

// The two envelopes share one shape: `version`, `id`, and the body under its own name.
namespace VantrelIPC::EnvelopeCoding {

template <class Body>
void write(nlohmann::json& json, std::int64_t version, const Foundation::UUID& id, const Body& body,
           std::string_view bodyKey) {
    CodingSupport::KeyedEncodingContainer writer(json);
    writer.encodeForAlternativeKeys(version, {"version"});
    writer.encodeForAlternativeKeys(id, {"id"});
    writer.encodeForAlternativeKeys(body, {bodyKey});
}

// Each member through the lenient lookup; a body that fails its own rules counts as missing.
template <class Envelope, class Body> Envelope read(const nlohmann::json& json, std::string_view bodyKey) {
    CodingSupport::KeyedDecodingContainer reader(json);
    return Envelope{
        reader.decodeForAlternativeKeys<std::int64_t>({"version"}),
        reader.decodeForAlternativeKeys<Foundation::UUID>({"id"}),
        reader.decodeForAlternativeKeys<Body>({bodyKey}),
    };
}

} // namespace VantrelIPC::EnvelopeCoding
