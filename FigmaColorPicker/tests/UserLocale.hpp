/*
 * Overrides the user's locale during a test by writing "AppleLocale" to the standard user
 * defaults, and removes that key when the object's scope ends.
 */
#pragma once

#include "Platform/Foundation/Defaults/UserDefaults.hpp"

#include <string>

namespace FigmaColorPickerTestSupport {

// Makes `identifier` the user's locale for a scope.
class UserLocale {
public:
    explicit UserLocale(const char* identifier) { set(identifier); }
    // The key is removed, not put back to an earlier value, so an inner instance would also end
    // the override of an outer one.
    ~UserLocale() { Foundation::UserDefaults::standard().removeObject("AppleLocale"); }
    UserLocale(const UserLocale&) = delete;
    UserLocale& operator=(const UserLocale&) = delete;

    void set(const char* identifier) {
        Foundation::UserDefaults::standard().set(std::string(identifier), "AppleLocale");
    }
};

} // namespace FigmaColorPickerTestSupport
