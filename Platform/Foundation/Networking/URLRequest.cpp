/*
 * Looks up HTTP header values without regard to letter case. The header map's own ordering does
 * the work, for storing as well as finding, so the lookups fold nothing themselves.
 */
#include "Platform/Foundation/Networking/URLRequest.hpp"

#include <algorithm>

namespace Foundation {
namespace {

// Folds ASCII letters only, whatever the C locale; other bytes compare unchanged.
char lowered(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

std::optional<std::string> headerValue(const HTTPHeaderFields& fields, std::string_view field) {
    auto found = fields.find(field);
    if (found == fields.end()) {
        return std::nullopt;
    }
    return found->second;
}

// Names that differ only in case are equivalent here, so the map holds one entry for "Accept" and
// "accept".
bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return lowered(x) < lowered(y); });
}

std::optional<std::string> URLRequest::valueForHTTPHeaderField(std::string_view field) const {
    return headerValue(allHTTPHeaderFields, field);
}

} // namespace Foundation
