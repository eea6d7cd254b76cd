/*
 * Looks up a response's header by handing the stored fields to `headerValue`.
 */
#include "Platform/Foundation/Networking/URLResponse.hpp"

namespace Foundation {

std::optional<std::string> HTTPURLResponse::valueForHTTPHeaderField(std::string_view field) const {
    return headerValue(allHeaderFields_, field);
}

} // namespace Foundation
