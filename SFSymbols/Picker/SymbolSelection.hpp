#pragma once

#include <functional>
#include <optional>
#include <string>

namespace SFSymbols {

// A two-way binding to the chosen symbol's name, owned by the host.
struct SymbolSelection {
    std::function<std::optional<std::string>()> get;
    std::function<void(std::optional<std::string>)> set;

    // A binding over a name that is never empty: writing no name writes the current name back.
    static SymbolSelection nonOptional(std::function<std::string()> get, std::function<void(std::string)> set) {
        return SymbolSelection{[get] { return std::optional<std::string>(get()); },
                               [get, set](std::optional<std::string> name) { set(name ? *name : get()); }};
    }
};

} // namespace SFSymbols
