#pragma once

#include "Platform/Foundation/Values/URL.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Deskloom {

// One release in the update feed. The archive is a zip holding "Deskloom.app"; `edSignature` is the Base64
// Ed25519 signature of the archive's bytes, `length` their exact count.
struct DeskloomUpdateItem {
    std::string version;
    // Absent: the default channel, which every build receives.
    std::optional<std::string> channel;
    std::optional<Foundation::URL> releaseNotesURL;
    Foundation::URL archiveURL;
    std::uint64_t length = 0;
    std::string edSignature;

    friend bool operator==(const DeskloomUpdateItem&, const DeskloomUpdateItem&) = default;
};

// The feed: {"items": [{"version", "channel"?, "releaseNotesURL"?, "archiveURL", "length", "edSignature"}]}.
// An item that lacks a field or carries one of another type is left out.
struct DeskloomUpdateFeed {
    std::vector<DeskloomUpdateItem> items;

    static DeskloomUpdateFeed fromJSON(const nlohmann::json& json);
};

// Whether `signature` (Base64) is a valid Ed25519 signature of `bytes` under `publicKey` (Base64 of the raw
// 32 bytes). False for a malformed key or signature.
bool verifyEd25519Signature(const std::string& publicKey, const std::string& signature,
                            std::string_view bytes);

} // namespace Deskloom
