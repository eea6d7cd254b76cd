#pragma once

#include "Platform/Foundation/Values/URL.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Symbols {

// One layer of a glyph: an SVG document of its own, drawn as a mask and coloured by the renderer.
struct GlyphLayer {
    std::string svg;
    // The layer shows a symbol's variable value.
    bool variable = false;
    // Its own colour in the multicolour rendering ("#RRGGBB"); none takes the first style.
    std::optional<std::string> tint;
};

struct Glyph {
    std::vector<GlyphLayer> layers;
};

// The symbol set of the simulated Mac: the glyphs of every symbol its glyph bundle lists. The build generates that
// bundle from one table of ours, so every listed name has a glyph and every glyph a listed name. A name is only
// ever looked up in the set, never made into a path.
class SymbolSet {
public:
    // The identifier under which the system carries the bundle.
    static constexpr const char* bundleIdentifier = "com.apple.CoreGlyphs";
    // The generated bundle (the system's glyph bundle on the simulated Mac).
    static Foundation::URL bundleURL();

    // Loaded once, on first use, from the generated bundle; empty when it cannot be read.
    static const SymbolSet& shared();

    // Nothing for a name the set does not have.
    const Glyph* glyph(std::string_view name) const;
    bool contains(std::string_view name) const { return glyph(name) != nullptr; }
    std::size_t count() const { return glyphs_.size(); }

private:
    SymbolSet() = default;
    std::unordered_map<std::string, Glyph> glyphs_;
};

} // namespace Symbols
