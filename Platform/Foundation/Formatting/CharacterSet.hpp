#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Foundation {

// A set of Unicode scalars, as the platform's character sets test them one scalar at a time.
class CharacterSet {
public:
    // Letters, marks and digits of every script (the general categories L*, M* and N*).
    static CharacterSet alphanumerics();

    // Every scalar this set leaves out.
    CharacterSet inverted() const;
    bool contains(char32_t scalar) const;

private:
    enum class Kind { alphanumerics };
    CharacterSet(Kind kind, bool inverted) : kind_(kind), inverted_(inverted) {}

    Kind kind_;
    bool inverted_;
};

// `text.components(separatedBy:)`: the pieces between every scalar of `separators`, empty ones included
// ("a--b" split at "-" gives "a", "", "b"). Invalid UTF-8 reads as U+FFFD.
std::vector<std::string> components(std::string_view text, const CharacterSet& separators);

// `Character.isNumber`: whether the first scalar of a character has a Unicode numeric type ("7", but also "²"
// and "½"). False for the empty text.
bool isNumber(std::string_view character);

} // namespace Foundation
