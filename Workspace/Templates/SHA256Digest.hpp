#pragma once

#include "Platform/Foundation/Values/URL.hpp"

#include <string>
#include <string_view>

namespace Workspace {

// SHA-256 digests as lower-case hexadecimal text, of bytes or of a file's content (read in pieces).
std::string sha256Hex(std::string_view bytes);
std::string sha256Hex(const Foundation::URL& file);

} // namespace Workspace
