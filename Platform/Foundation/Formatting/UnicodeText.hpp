#pragma once

#include <string>
#include <string_view>

namespace Foundation::detail {

// UTF-8 and the UTF-16 of the Unicode library, converted with invalid sequences replaced.
std::u16string toUTF16(std::string_view text);
std::string toUTF8(std::u16string_view text);

} // namespace Foundation::detail
