#pragma once

#include "Platform/Foundation/Values/CFRange.hpp"

#include <string>
#include <string_view>

// The platform's string transforms, with their C shape: a mutable string changed in place.

// Transform names. Any transform identifier of the Unicode library is accepted as well.
using CFStringTransformName = std::string_view;
// Han characters become their Latin transcription with tone marks, syllables separated by spaces.
inline constexpr CFStringTransformName kCFStringTransformMandarinLatin = "Han-Latin";
// Accents and other combining marks are removed.
inline constexpr CFStringTransformName kCFStringTransformStripDiacritics =
    "NFD; [:Nonspacing Mark:] Remove; NFC";

// Transforms `range` of `string` (UTF-16 units; null for the whole text), forward or in `reverse`. On success
// `range` is updated to the transformed part. False, with the text unchanged, when the transform is unknown,
// cannot run in that direction or the range lies outside the text.
bool CFStringTransform(std::string& string, CFRange* range, CFStringTransformName transform, bool reverse);
