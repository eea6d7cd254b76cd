#pragma once

#include <string_view>

namespace Foundation {

// `text.localizedCaseInsensitiveContains(other)`: whether `other` occurs in `text` once letter case is folded
// by the current locale's rules (so "Straße" contains "STRASSE", and under Turkish "İstanbul" contains "i").
// An empty `other` is never found.
bool localizedCaseInsensitiveContains(std::string_view text, std::string_view other);

} // namespace Foundation
