/*
 * Builds POSIX errors whose description joins the numeric code with the system's text.
 */
#include "Platform/Network/NWError.hpp"

#include <cstring>
#include <string>

NWError NWError::posix(int code) {
    return NWError(Domain::posix, code,
                   "POSIXErrorCode(rawValue: " + std::to_string(code) + "): " + std::strerror(code));
}
