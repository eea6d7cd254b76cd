#pragma once

#include <string>
#include <vector>

namespace WindowTools {

// A list of texts as log lines show one: bracketed, each item quoted, comma-separated (["a", "b"]).
inline std::string quotedList(const std::vector<std::string>& items) {
    std::string text = "[";
    for (std::size_t index = 0; index < items.size(); ++index) {
        text += (index == 0 ? "\"" : ", \"") + items[index] + "\"";
    }
    return text + "]";
}

} // namespace WindowTools
