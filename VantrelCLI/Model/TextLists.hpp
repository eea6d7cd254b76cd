#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace VantrelCLI {

// The texts joined by `separator`.
std::string joined(const std::vector<std::string>& texts, std::string_view separator);
// The pieces between every `separator`, empty ones included: "a,,b" gives "a", "", "b"; "" gives one empty
// piece.
std::vector<std::string> splitAtEvery(std::string_view text, char separator);

} // namespace VantrelCLI
