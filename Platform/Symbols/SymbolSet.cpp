/*
 * Reads the glyph bundle's property list once and answers symbol lookups by name from memory. The
 * first call of shared() builds the set under the static's one-time initialisation, turning each
 * dictionary entry into a glyph whose layers keep the order of the list. Later calls return that
 * same set, and glyph() searches it by exact name.
 */
#include "Platform/Symbols/SymbolSet.hpp"

#include "Platform/Foundation/Coding/PropertyListDecoder.hpp"
#include "Platform/Foundation/Values/Data.hpp"

#include <cstdio>

namespace Symbols {

Foundation::URL SymbolSet::bundleURL() {
    return Foundation::URL::fileURLWithPath(DESKLOOM_GLYPH_BUNDLE_DIR, true);
}

const SymbolSet& SymbolSet::shared() {
    static const SymbolSet set = [] {
        SymbolSet loaded;
        auto file = bundleURL().appendingPathComponent("Contents/Resources/glyphs.plist", false);
        try {
            auto value = Foundation::PropertyListDecoder::parse(Foundation::Data::contentsOf(file));
            Foundation::PropertyListNode root(value);
            for (const auto& [name, entry] : root.dictionary()) {
                auto node = root.entry(name, entry);
                auto layers = node["layers"];
                Glyph glyph;
                for (std::size_t index = 0; index < layers.array().size(); ++index) {
                    auto layer = layers.element(index);
                    glyph.layers.push_back(GlyphLayer{layer.decode<Foundation::Data>("svg").toString(),
                                                      layer.decodeIfPresent<bool>("variable").value_or(false),
                                                      layer.decodeIfPresent<std::string>("tint")});
                }
                loaded.glyphs_.emplace(name, std::move(glyph));
            }
        } catch (const std::exception& error) {
            // Without its glyphs the simulated Mac draws no symbol; everything else still works.
            std::fprintf(stderr, "Symbols: cannot read the glyphs of %s: %s\n", file.path().c_str(), error.what());
            // Entries stored before the error go too, so a failure halfway leaves an empty set and
            // not a partial one.
            loaded.glyphs_.clear();
        }
        return loaded;
    }();
    return set;
}

// The pointer refers to the set's own entry, so the caller must not free it; null means the name
// is not listed.
const Glyph* SymbolSet::glyph(std::string_view name) const {
    auto found = glyphs_.find(std::string(name));
    return found == glyphs_.end() ? nullptr : &found->second;
}

} // namespace Symbols
