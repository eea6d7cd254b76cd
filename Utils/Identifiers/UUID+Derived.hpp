#pragma once

#include "Platform/Foundation/Values/UUID.hpp"

#include <cstdint>
#include <string_view>

namespace Utils {

// Identifiers derived instead of drawn at random.

// The same name in the same namespace always gives the same identifier: the first 16 bytes of the SHA-256 of
// "namespace|name", marked as version 5 with the RFC 4122 variant. Not compatible with standard version 5
// identifiers (different digest, no namespace identifier).
Foundation::UUID nameBased(std::string_view name, std::string_view nameSpace);

// The identifier whose 16 bytes are all 0.
inline constexpr Foundation::UUID zeroUUID{Foundation::UUID::Bytes{}};
bool isZero(const Foundation::UUID& uuid);

// The identifier read as one unsigned 128-bit number (byte 0 most significant) plus `amount`, wrapping at
// 2^128; for families of related identifiers. Version and variant bits are not kept.
Foundation::UUID advanced(const Foundation::UUID& uuid, std::uint64_t amount);

} // namespace Utils
