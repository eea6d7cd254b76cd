#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace CodingSupport {

// The snake_case or camelCase variant under which a stored name is also looked up: the camelCase form of a
// name with "_", else the snake_case form; nothing when the variant equals the name.
std::optional<std::string> alternativeKey(std::string_view name);

// layout_snapshot → layoutSnapshot, USER_NAME → userName, a__b → aB, _is_hidden_ → _isHidden_. Leading and
// trailing underscores stay; a name of underscores only is returned unchanged.
std::string snakeToCamelKey(std::string_view name);

// targetSpaceUUID → target_space_u_u_i_d, Name → name, "Current Space" → "current _space": every capital gets
// its own underscore (none at the start).
std::string camelToSnakeKey(std::string_view name);

} // namespace CodingSupport
