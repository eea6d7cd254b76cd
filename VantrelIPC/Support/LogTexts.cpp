/*
 * Makes the pieces that log lines are put together from: joined parts, durations and errors. The
 * functions share no state; the exception_ptr form of errorText rethrows to reach the object, then
 * leaves the wording to the other form.
 */
#include "VantrelIPC/Support/LogTexts.hpp"

#include "VantrelIPC/Protocol/VantrelIPCError.hpp"

#include <algorithm>
#include <charconv>

namespace VantrelIPC::LogTexts {

std::string joined(std::initializer_list<std::string_view> parts) {
    std::size_t size = 0;
    for (auto part : parts) {
        size += part.size();
    }
    std::string text;
    text.reserve(size);
    for (auto part : parts) {
        text += part;
    }
    return text;
}

std::string durationText(Concurrency::Duration duration) {
    // Made in place: two lines of every request carry one.
    constexpr std::string_view unit = " seconds";
    // The number may take 32 characters; the other 16 leave room for ".0" and the 8 of the unit.
    char buffer[48];
    auto result = std::to_chars(buffer, buffer + 32, Concurrency::toSeconds(duration));
    char* end = result.ptr;
    // A whole number such as "30" becomes "30.0", while "0.0125" and "1e-07" stay as they are.
    if (std::string_view(buffer, static_cast<std::size_t>(end - buffer)).find_first_of(".e") ==
        std::string_view::npos) {
        *end++ = '.';
        *end++ = '0';
    }
    end = std::copy(unit.begin(), unit.end(), end);
    return std::string(buffer, end);
}

std::string errorText(const std::exception& error) {
    if (const auto* link = dynamic_cast<const VantrelIPCError*>(&error)) {
        return std::string(link->wireText());
    }
    return error.what();
}

std::string errorText(const std::exception_ptr& error) {
    // The pointer must not be null, as rethrow_exception requires.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return errorText(caught);
    } catch (...) {
        return "unknown error";
    }
}

} // namespace VantrelIPC::LogTexts
