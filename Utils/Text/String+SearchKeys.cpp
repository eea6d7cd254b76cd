#include "Utils/Text/String+SearchKeys.hpp"

#include "Platform/Foundation/Formatting/NSRegularExpression.hpp"
#include "Platform/Foundation/Formatting/StringTransform.hpp"
#include "Platform/Foundation/Formatting/TextOperations.hpp"

#include <algorithm>

namespace Utils {

namespace {

std::string latinTransliteration(std::string_view text) {
    std::string mutableText(text);
    // A transform that fails leaves the text as it was.
    CFStringTransform(mutableText, nullptr, kCFStringTransformMandarinLatin, false);
    CFStringTransform(mutableText, nullptr, kCFStringTransformStripDiacritics, false);
    return mutableText;
}

} // namespace

std::string latinSearchKey(std::string_view text) {
    auto latin = latinTransliteration(text);
    std::erase(latin, ' ');
    return Foundation::lowercased(latin);
}

std::string latinInitials(std::string_view text) {
    auto latin = latinTransliteration(text);
    std::string initials;
    std::size_t start = 0;
    while (start <= latin.size()) {
        auto end = std::min(latin.find(' ', start), latin.size());
        if (end > start) {
            auto word = Foundation::characters(std::string_view(latin).substr(start, end - start));
            if (!word.empty()) {
                initials += word.front();
            }
        }
        start = end + 1;
    }
    return Foundation::lowercased(initials);
}

bool matchesPattern(std::string_view text, std::string_view pattern) {
    if (text == pattern) {
        return true;
    }
    try {
        NSRegularExpression expression(pattern);
        return expression.firstMatch(text, {}, NSRange{0, Foundation::utf16Count(text)}).has_value();
    } catch (const Foundation::Error&) {
        return false;
    }
}

} // namespace Utils
