#pragma once

#include <locale>

// Makes the process's C++ locale one that writes a comma as the decimal separator (as a German user's does)
// for the scope, so tests can show that a formatting path does not follow the locale.
class CommaDecimalLocale {
public:
    CommaDecimalLocale()
        : previous_(std::locale::global(std::locale(std::locale::classic(), new Punctuation))) {}
    ~CommaDecimalLocale() { std::locale::global(previous_); }
    CommaDecimalLocale(const CommaDecimalLocale&) = delete;
    CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

private:
    struct Punctuation : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    std::locale previous_;
};
