#pragma once

#include <exception>
#include <string>

namespace SFSymbols {

// The user-facing description of any error: this system's own text for its errors, the error's text otherwise.
std::string describeError(const std::exception_ptr& error);

} // namespace SFSymbols
