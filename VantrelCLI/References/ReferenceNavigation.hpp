#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace VantrelCLI {

// "prev" or "next" (any word other than "prev" counts as "next") over `among`, from the first element equal
// to `current`, wrapping around at both ends. Without a current element in the list "prev" gives the last
// element and "next" the first. An empty list throws `CLIError` "<kind>_not_found", "No <kind> is available
// for navigation.", without a resource.
std::string navigateReference(std::string_view direction, const std::optional<std::string>& current,
                              const std::vector<std::string>& among, std::string_view kind);

namespace detail {

// Where navigation lands among `count` elements, from the current element's position: the rule above for
// callers that find the position themselves.
std::size_t navigatedPosition(std::string_view direction, std::optional<std::size_t> position,
                              std::size_t count, std::string_view kind);

} // namespace detail
} // namespace VantrelCLI
