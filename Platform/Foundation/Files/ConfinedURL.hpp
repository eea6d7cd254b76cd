#pragma once

#include "Platform/Foundation/Values/URL.hpp"

#include <optional>
#include <string_view>

namespace Foundation {

// Joins a relative path that came from outside (stored data, a peer, an archive, a name typed by the user)
// onto `folder`, so that the result stays inside it. Gives nothing for an empty path, an absolute one, one
// with a
// ".." component, one with a NUL byte, or one that names the folder itself. "." and empty components are
// dropped. The check is on the text: links already inside the folder are not followed.
std::optional<URL> confinedURL(const URL& folder, std::string_view relativePath);

} // namespace Foundation
