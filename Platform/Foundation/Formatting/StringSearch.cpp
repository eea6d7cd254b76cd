#include "Platform/Foundation/Formatting/StringSearch.hpp"

#include "Platform/Foundation/Formatting/Locale.hpp"
#include "Platform/Foundation/Formatting/StringFolding.hpp"

namespace Foundation {

bool localizedCaseInsensitiveContains(std::string_view text, std::string_view other) {
    if (other.empty()) {
        return false;
    }
    const Locale locale = Locale::current();
    // Both folded to one composed form, so a match is a plain search.
    auto foldedOther = folding(other, StringCompareOptions::caseInsensitive, locale);
    return folding(text, StringCompareOptions::caseInsensitive, locale).find(foldedOther) !=
           std::string::npos;
}

} // namespace Foundation
