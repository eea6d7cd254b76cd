#pragma once

#include <string>
#include <string_view>

namespace Utils {

// Search keys for names in any script, so that a Chinese name is found by its Latin transcription or by its
// initials: the text goes to Latin, loses its accents and tone marks, and is lower-cased.

// "中文" gives "zhongwen"; every space is dropped.
std::string latinSearchKey(std::string_view text);
// "中文" gives "zw": the first character of each space-separated word.
std::string latinInitials(std::string_view text);

// True when `text` equals `pattern`, or when `pattern`, compiled as a regular expression, matches anywhere in
// `text`. A pattern that does not compile matches only by equality.
bool matchesPattern(std::string_view text, std::string_view pattern);

} // namespace Utils
