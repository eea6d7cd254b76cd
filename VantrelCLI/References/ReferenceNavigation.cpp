/*
 * Steps to the previous or next entry of a list with wrap-around, either on identifiers or on a
 * position the caller has already found.
 */
#include "VantrelCLI/References/ReferenceNavigation.hpp"

#include "VantrelCLI/Model/WireCoding.hpp"
#include "VantrelCLI/Reply/CLIError.hpp"

namespace VantrelCLI {

std::string navigateReference(std::string_view direction, const std::optional<std::string>& current,
                              const std::vector<std::string>& among, std::string_view kind) {
    std::optional<std::size_t> position;
    if (current) {
        for (std::size_t index = 0; index < among.size(); ++index) {
            if (canonicallyEqual(among[index], *current)) {
                position = index;
                break;
            }
        }
    }
    return among[detail::navigatedPosition(direction, position, among.size(), kind)];
}

namespace detail {

std::size_t navigatedPosition(std::string_view direction, std::optional<std::size_t> position,
                              std::size_t count, std::string_view kind) {
    // Must come first: with a count of zero, count - 1 would wrap to a huge value and the
    // remainder would divide by zero.
    if (count == 0) {
        throw CLIError(std::string(kind) + "_not_found",
                       "No " + std::string(kind) + " is available for navigation.");
    }
    bool backwards = canonicallyEqual(direction, "prev");
    if (!position) {
        return backwards ? count - 1 : 0;
    }
    // Adding count - 1 steps back without going below zero in an unsigned type: with three
    // elements, "prev" from 0 gives (0 + 2) % 3 = 2.
    std::size_t step = backwards ? count - 1 : 1;
    return (*position + step) % count;
}

} // namespace detail
} // namespace VantrelCLI
