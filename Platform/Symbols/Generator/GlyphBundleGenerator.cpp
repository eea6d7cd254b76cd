// Builds the simulated Mac's glyph bundle from our symbol table: the bundle's info, the five property lists the
// symbol catalogue reads, the glyphs themselves and the icons' licence notice.
//
//   GlyphBundleGenerator <table> <own glyph folder> <bootstrap-icons folder> <notice> <bundle folder>
//
// Any fault in the table (a glyph file that is missing, a category or release that is not declared, a name used
// twice or not of the symbol alphabet) stops the build with a message naming the line.

#include "Platform/Foundation/Coding/PropertyListEncoder.hpp"
#include "Platform/Foundation/Values/Data.hpp"
#include "Platform/Foundation/Values/PropertyListValue.hpp"
#include "Platform/Foundation/Values/URL.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Foundation::Data;
using Foundation::PropertyListValue;

constexpr const char* bundleIdentifier = "com.apple.CoreGlyphs";

struct TableError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Release {
    std::string text;
    std::vector<std::string> versions; // macOS, iOS, tvOS, watchOS, visionOS
};

struct Category {
    std::string key;
    std::string icon;
};

struct Symbol {
    std::string name;
    std::string glyph;
    std::vector<std::string> categories;
    std::vector<std::string> searchWords;
    std::string release;
    std::vector<std::string> tints;
    int line = 0;
};

struct Table {
    std::vector<Release> releases;
    std::vector<Category> categories;
    std::vector<Symbol> symbols;
};

std::string trimmed(const std::string& text) {
    auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(text);
    while (std::getline(stream, part, separator)) {
        parts.push_back(trimmed(part));
    }
    if (!text.empty() && text.back() == separator) {
        parts.emplace_back();
    }
    return parts;
}

std::vector<std::string> list(const std::string& text) {
    std::vector<std::string> items;
    for (auto& item : split(text, ',')) {
        if (!item.empty()) {
            items.push_back(item);
        }
    }
    return items;
}

std::string readText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw TableError("cannot read " + path.string());
    }
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

// Runs of `allowed` characters joined by single full stops, at most `maximumPieces` of them.
bool isDottedText(const std::string& text, const std::string& allowed, std::size_t maximumPieces) {
    std::size_t pieces = 0;
    for (const auto& piece : split(text, '.')) {
        if (piece.empty() || piece.find_first_not_of(allowed) != std::string::npos) {
            return false;
        }
        ++pieces;
    }
    return pieces >= 1 && pieces <= maximumPieces && text.find(' ') == std::string::npos;
}

bool isSymbolName(const std::string& text) {
    return isDottedText(text, "abcdefghijklmnopqrstuvwxyz0123456789", std::string::npos);
}

bool isReleaseText(const std::string& text) {
    return isDottedText(text, "0123456789", 2);
}

Table readTable(const fs::path& path) {
    Table table;
    std::string section;
    std::istringstream lines(readText(path));
    std::string raw;
    int number = 0;
    auto fail = [&](const std::string& why) { throw TableError(path.string() + ":" + std::to_string(number) + ": " + why); };
    while (std::getline(lines, raw)) {
        ++number;
        auto line = trimmed(raw);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            section = line;
            continue;
        }
        auto fields = split(line, '|');
        if (section == "[releases]") {
            if (fields.size() != 6 || !isReleaseText(fields[0])) {
                fail("a release needs its text and five versions");
            }
            table.releases.push_back(Release{fields[0], {fields.begin() + 1, fields.end()}});
        } else if (section == "[categories]") {
            if (fields.size() != 2 || fields[0].empty() || fields[1].empty()) {
                fail("a category needs a key and an icon");
            }
            table.categories.push_back(Category{fields[0], fields[1]});
        } else if (section == "[symbols]") {
            if (fields.size() < 5 || fields.size() > 6) {
                fail("a symbol needs a name, a glyph, categories, search words and a release");
            }
            if (!isSymbolName(fields[0])) {
                fail("\"" + fields[0] + "\" is not a symbol name");
            }
            table.symbols.push_back(Symbol{fields[0], fields[1], list(fields[2]), list(fields[3]), fields[4],
                                           fields.size() > 5 ? list(fields[5]) : std::vector<std::string>{}, number});
        } else {
            fail("a line outside any section");
        }
    }
    return table;
}

void check(const Table& table) {
    std::set<std::string> releases;
    for (const auto& release : table.releases) {
        if (!releases.insert(release.text).second) {
            throw TableError("release " + release.text + " is declared twice");
        }
    }
    std::set<std::string> names;
    for (const auto& symbol : table.symbols) {
        if (!names.insert(symbol.name).second) {
            throw TableError("line " + std::to_string(symbol.line) + ": " + symbol.name + " is listed twice");
        }
        if (!releases.count(symbol.release)) {
            throw TableError("line " + std::to_string(symbol.line) + ": release " + symbol.release + " is not declared");
        }
    }
    std::set<std::string> keys;
    for (const auto& category : table.categories) {
        if (!keys.insert(category.key).second) {
            throw TableError("category " + category.key + " is declared twice");
        }
        if (!names.count(category.icon)) {
            throw TableError("category " + category.key + " has the icon " + category.icon + ", which is no symbol");
        }
    }
    for (const auto& symbol : table.symbols) {
        for (const auto& key : symbol.categories) {
            if (!keys.count(key)) {
                throw TableError("line " + std::to_string(symbol.line) + ": category " + key + " is not declared");
            }
        }
    }
}

// The SVG of a glyph, split into its layers when it is a plain list of shapes (each layer a whole document of its
// own, so it can be drawn in a colour of its own); any other document is one layer. Colours that follow the text
// colour become black: the renderer draws every layer as a mask and colours it itself.
std::vector<std::string> glyphLayers(std::string svg) {
    for (std::string::size_type at; (at = svg.find("currentColor")) != std::string::npos;) {
        svg.replace(at, 12, "#000000");
    }
    auto openEnd = svg.find('>', svg.find("<svg"));
    auto close = svg.rfind("</svg>");
    if (openEnd == std::string::npos || close == std::string::npos || close < openEnd) {
        throw TableError("a glyph is not an SVG document");
    }
    std::string open = svg.substr(svg.find("<svg"), openEnd - svg.find("<svg") + 1);
    std::string body = svg.substr(openEnd + 1, close - openEnd - 1);
    static const std::string shapes[] = {"path", "circle", "rect", "ellipse", "polygon", "polyline", "line"};
    std::vector<std::string> layers;
    std::string::size_type position = 0;
    bool plain = true;
    for (;;) {
        position = body.find_first_not_of(" \t\r\n", position);
        if (position == std::string::npos) {
            break;
        }
        auto end = body.find('>', position);
        bool isShape = false;
        for (const auto& shape : shapes) {
            auto tag = "<" + shape;
            isShape = isShape || (body.compare(position, tag.size(), tag) == 0 && position + tag.size() < body.size() &&
                                  (body[position + tag.size()] == ' ' || body[position + tag.size()] == '/'));
        }
        // A shape is one self-closed element with nothing nested in it.
        if (!isShape || end == std::string::npos || body[end - 1] != '/' ||
            body.find('<', position + 1) < end) {
            plain = false;
            break;
        }
        layers.push_back(open + body.substr(position, end - position + 1) + "</svg>");
        position = end + 1;
    }
    if (!plain || layers.empty()) {
        return {svg};
    }
    return layers;
}

PropertyListValue strings(const std::vector<std::string>& texts) {
    PropertyListValue::Array array;
    for (const auto& text : texts) {
        array.emplace_back(text);
    }
    return array;
}

void writeAtomically(const fs::path& path, const Data& bytes) {
    bytes.write(Foundation::URL::fileURLWithPath(path.string(), false), Data::WritingOptions{.atomic = true});
}

void writeList(const fs::path& resources, const std::string& name, const PropertyListValue& value) {
    writeAtomically(resources / (name + ".plist"),
                    Foundation::PropertyListEncoder::serialize(value, Foundation::PropertyListFormat::binary));
}

void generate(const Table& table, const fs::path& ownGlyphs, const fs::path& iconFolder, const fs::path& notice,
              const fs::path& bundle) {
    auto resources = bundle / "Contents" / "Resources";
    fs::create_directories(resources);

    PropertyListValue::Array categories;
    for (const auto& category : table.categories) {
        categories.emplace_back(PropertyListValue::Dictionary{{"key", category.key}, {"icon", category.icon}});
    }

    PropertyListValue::Array order;
    PropertyListValue::Dictionary availability;
    PropertyListValue::Dictionary search;
    PropertyListValue::Dictionary symbolCategories;
    PropertyListValue::Dictionary glyphs;
    for (const auto& symbol : table.symbols) {
        order.emplace_back(symbol.name);
        availability.emplace(symbol.name, symbol.release);
        if (!symbol.searchWords.empty()) {
            search.emplace(symbol.name, strings(symbol.searchWords));
        }
        if (!symbol.categories.empty()) {
            symbolCategories.emplace(symbol.name, strings(symbol.categories));
        }

        fs::path source;
        if (symbol.glyph.rfind("bi:", 0) == 0) {
            source = iconFolder / (symbol.glyph.substr(3) + ".svg");
        } else if (symbol.glyph.rfind("own:", 0) == 0) {
            source = ownGlyphs / (symbol.glyph.substr(4) + ".svg");
        } else {
            throw TableError("line " + std::to_string(symbol.line) + ": glyph " + symbol.glyph + " names no source");
        }
        std::vector<std::string> layers;
        try {
            layers = glyphLayers(readText(source));
        } catch (const TableError& error) {
            throw TableError("line " + std::to_string(symbol.line) + ": " + error.what());
        }
        bool variable = std::find(symbol.categories.begin(), symbol.categories.end(), "variable") !=
                        symbol.categories.end();
        PropertyListValue::Array layerValues;
        for (std::size_t index = 0; index < layers.size(); ++index) {
            PropertyListValue::Dictionary layer{{"svg", Data(layers[index])}};
            // A variable symbol's value shows in every layer after the first (in its only layer when it has one).
            if (variable && (index > 0 || layers.size() == 1)) {
                layer.emplace("variable", true);
            }
            if (!symbol.tints.empty()) {
                layer.emplace("tint", symbol.tints[index % symbol.tints.size()]);
            }
            layerValues.emplace_back(std::move(layer));
        }
        glyphs.emplace(symbol.name, PropertyListValue::Dictionary{{"layers", std::move(layerValues)}});
    }

    PropertyListValue::Dictionary releases;
    static const char* const platforms[] = {"macOS", "iOS", "tvOS", "watchOS", "visionOS"};
    for (const auto& release : table.releases) {
        PropertyListValue::Dictionary versions;
        for (std::size_t index = 0; index < 5; ++index) {
            versions.emplace(platforms[index], release.versions[index]);
        }
        releases.emplace(release.text, std::move(versions));
    }

    writeList(resources, "categories", std::move(categories));
    writeList(resources, "symbol_order", std::move(order));
    writeList(resources, "name_availability",
              PropertyListValue::Dictionary{{"symbols", std::move(availability)}, {"year_to_release", std::move(releases)}});
    writeList(resources, "symbol_search", std::move(search));
    writeList(resources, "symbol_categories", std::move(symbolCategories));
    writeList(resources, "glyphs", std::move(glyphs));
    writeAtomically(resources / "NOTICE-bootstrap-icons.txt", Data(readText(notice)));

    nlohmann::json info = {{"CFBundleIdentifier", bundleIdentifier},
                           {"CFBundleName", "CoreGlyphs"},
                           {"CFBundlePackageType", "BNDL"},
                           {"CFBundleShortVersionString", "1.0"}};
    writeAtomically(bundle / "Contents" / "Info.json", Data(info.dump(2) + "\n"));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s <table> <own glyph folder> <icon folder> <notice> <bundle folder>\n", argv[0]);
        return 2;
    }
    try {
        auto table = readTable(argv[1]);
        check(table);
        generate(table, argv[2], argv[3], argv[4], argv[5]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "GlyphBundleGenerator: %s\n", error.what());
        return 1;
    }
    return 0;
}
