/*
 * Loads the parameter set for the process and reports gaps in it. The load goes from bundle to
 * file path to bytes to decode, and the first step that fails is logged and answered with the
 * built-in set. A decoded file then passes through incompleteEntries, whose findings are logged as
 * warnings without rejecting the file. That check walks the tables by size, variant and theme with
 * a Completeness collector, which gathers problems instead of stopping at the first.
 */
#include "BorderBeamKit/Parameters/BeamSpec.hpp"

#include "BorderBeamKit/BeamOptions.hpp"
#include "BorderBeamKit/Parameters/BeamRGBA.hpp"
#include "BorderBeamKit/Parameters/BuiltInBeamSpec.hpp"
#include "BorderBeamKit/Support/resource_bundle_accessor.hpp"
#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Foundation/Errors/Error.hpp"
#include "Platform/Foundation/Files/FileIO.hpp"

#include <array>

namespace BorderBeamKit {

namespace {

constexpr std::string_view loadFailure = "BorderBeamKit: failed to load bundled beam-spec.json";
constexpr std::array<std::string_view, 2> themeNames{"dark", "light"};

// The return copies the process-wide built-in set, so the caller gets one of its own.
BeamSpec builtInAfter(std::string_view cause) {
    CoreSupport::Logger::error(std::string(loadFailure) + ": " + std::string(cause) + "; using the built-in set");
    return BeamSpec::builtIn();
}

// Collects what the layer sets would miss, each as a readable path.
class Completeness {
public:
    std::vector<std::string> problems;

    // Returns a pointer into the table, or null after recording the gap. Callers nest further
    // checks under an if, so a missing parent yields one message rather than one for each child.
    template <class T> const T* entry(const BeamTable<T>& table, std::string_view key, const std::string& path) {
        auto found = table.find(key);
        if (found == table.end()) {
            problems.push_back(path + " has no entry \"" + std::string(key) + "\"");
            return nullptr;
        }
        return &found->second;
    }

    void stops(const BeamStopList& list, const std::string& path) {
        for (std::size_t index = 0; index < list.size(); ++index) {
            // A stop needs a position and a value: [50] is reported, while [50, 1] and longer ones
            // pass.
            if (list[index].size() < 2) {
                problems.push_back(path + " stop " + std::to_string(index) + " has fewer than two numbers");
            }
        }
    }

    void color(const std::string& text, const std::string& path) {
        if (!BeamRGBA::parse(text)) {
            problems.push_back(path + " colour \"" + text + "\" does not read");
        }
    }

    void gradientBlobs(const std::vector<BeamSpec::GradientBlob>& blobs, const std::string& path) {
        for (std::size_t index = 0; index < blobs.size(); ++index) {
            color(blobs[index].color, path + " blob " + std::to_string(index));
        }
    }

    void lineBlobs(const std::vector<BeamSpec::LineBlob>& blobs, const std::string& path) {
        for (std::size_t index = 0; index < blobs.size(); ++index) {
            color(blobs[index].color, path + " blob " + std::to_string(index));
        }
    }

    void gradientEntries(const std::vector<BeamSpec::PulseGradientEntry>& entries, std::size_t paletteSize,
                         const std::string& path) {
        for (std::size_t index = 0; index < entries.size(); ++index) {
            // The sign is tested first because the cast would turn -1 into a huge index. With a
            // palette of 9 blobs, 0 to 8 pass and 9 is reported.
            if (entries[index].ci < 0 || static_cast<std::size_t>(entries[index].ci) >= paletteSize) {
                problems.push_back(path + " entry " + std::to_string(index) + " has \"ci\" " +
                                   std::to_string(entries[index].ci) + " outside a palette of " +
                                   std::to_string(paletteSize));
            }
        }
    }
};

} // namespace

const std::shared_ptr<const BeamSpec>& BeamSpec::shared() {
    // A function-local static is initialised once even when threads race here; the others wait.
    // Callers share one pointer, so configurations holding it compare equal on their spec, since
    // shared pointers compare by address.
    static const std::shared_ptr<const BeamSpec> spec = std::make_shared<const BeamSpec>(loadBundled());
    return spec;
}

BeamSpec BeamSpec::loadBundled() {
    return loadBundled(beamResourceBundle());
}

BeamSpec BeamSpec::loadBundled(const std::optional<Foundation::Bundle>& bundle) {
    if (!bundle) {
        return builtInAfter("the resource bundle was not found");
    }
    auto url = bundle->url("beam-spec", "json");
    if (!url) {
        return builtInAfter("no beam-spec.json in " + bundle->bundlePath());
    }
    // Declared outside the try because the decoding below still needs the bytes.
    Foundation::Data data;
    try {
        data = Foundation::readWholeFile(url->path());
    } catch (const Foundation::Error& error) {
        return builtInAfter(error.errorDescription());
    }
    try {
        BeamSpec spec = decode(data.view());
        // decode accepts a table with whatever keys it has, so missing entries are looked for
        // here. They cost a warning each, and the file's set is still the one returned.
        for (const auto& problem : spec.incompleteEntries()) {
            CoreSupport::Logger::warning("BorderBeamKit: beam-spec.json is incomplete:", problem);
        }
        return spec;
    } catch (const Foundation::Error& error) {
        return builtInAfter(error.errorDescription());
    }
}

std::string_view BeamSpec::builtInText() {
    return builtInBeamSpecText;
}

const BeamSpec& BeamSpec::builtIn() {
    // Decoded on the first call. An exception here would reach the caller, and the fallback itself
    // depends on this set, so the compiled-in text must hold each required member: a new required
    // field has to be added there too.
    static const BeamSpec spec = decode(builtInBeamSpecText);
    return spec;
}

std::vector<std::string> BeamSpec::incompleteEntries() const {
    Completeness check;
    for (auto size : allCases<BeamSize>()) {
        std::string sizeName(rawValue(size));
        // The result is not needed, as a size preset has nothing more to check once it exists.
        check.entry(sizePresets, sizeName, "\"sizePresets\"");
        if (const auto* themes = check.entry(sizeThemePresets, sizeName, "\"sizeThemePresets\"")) {
            for (auto theme : themeNames) {
                if (const auto* colors = check.entry(*themes, theme, "\"sizeThemePresets\" → \"" + sizeName + "\"")) {
                    check.color(colors->innerShadow, "\"sizeThemePresets\" → \"" + sizeName + "\" → \"" +
                                                         std::string(theme) + "\" \"innerShadow\"");
                }
            }
        }
    }
    for (auto variant : allCases<BeamColorVariant>()) {
        std::string name(rawValue(variant));
        if (const auto* palette = check.entry(palettes.border, name, "\"palettes\" → \"border\"")) {
            std::string path = "\"palettes\" → \"border\" → \"" + name + "\"";
            check.gradientBlobs(palette->border, path);
            std::size_t count = palette->border.size();
            // There is one ringMap for all variants, so it must cover the longest palette: with 9
            // blobs, 8 entries are reported and 9 or more pass.
            if (pulse.ringMap.size() < count) {
                check.problems.push_back("\"pulse\" → \"ringMap\" is shorter than " + path);
            }
            if (pulse.innerSizes.size() < count) {
                check.problems.push_back("\"pulse\" → \"innerSizes\" is shorter than " + path);
            }
            // The same entries are checked again for each variant, because a "ci" that fits one
            // palette can lie outside a shorter one. The variant name in the path tells the
            // messages apart.
            check.gradientEntries(pulse.innerBloom, count, "\"pulse\" → \"innerBloom\" (" + name + ")");
            check.gradientEntries(pulse.outerCore, count, "\"pulse\" → \"outerCore\" (" + name + ")");
            check.gradientEntries(pulse.outerBloom, count, "\"pulse\" → \"outerBloom\" (" + name + ")");
        }
        if (const auto* small = check.entry(palettes.small, name, "\"palettes\" → \"small\"")) {
            check.gradientBlobs(small->border, "\"palettes\" → \"small\" → \"" + name + "\" → \"border\"");
            check.gradientBlobs(small->inner, "\"palettes\" → \"small\" → \"" + name + "\" → \"inner\"");
        }
        if (const auto* inner = check.entry(palettes.lineInner, name, "\"palettes\" → \"lineInner\"")) {
            check.lineBlobs(*inner, "\"palettes\" → \"lineInner\" → \"" + name + "\"");
        }
        // Looked up before the theme loop, so a variant that is missing altogether is reported
        // once and the loop skips the null table.
        const auto* lineThemes = check.entry(palettes.line, name, "\"palettes\" → \"line\"");
        const auto* bloomThemes = check.entry(line.bloomGradients, name, "\"line\" → \"bloomGradients\"");
        for (auto theme : themeNames) {
            if (lineThemes) {
                std::string path = "\"palettes\" → \"line\" → \"" + name + "\"";
                if (const auto* blobs = check.entry(*lineThemes, theme, path)) {
                    check.lineBlobs(*blobs, path + " → \"" + std::string(theme) + "\"");
                }
            }
            if (bloomThemes) {
                // Presence is enough here: these gradients hold their stops as named numbers, so
                // there is no colour text or short list to find.
                check.entry(*bloomThemes, theme, "\"line\" → \"bloomGradients\" → \"" + name + "\"");
            }
        }
    }
    for (auto theme : themeNames) {
        std::string name(theme);
        if (const auto* stops = check.entry(rotate.whiteGradientStops, theme, "\"rotate\" → \"whiteGradientStops\"")) {
            check.stops(*stops, "\"rotate\" → \"whiteGradientStops\" → \"" + name + "\"");
        }
        if (const auto* stops = check.entry(rotate.bloomGradientStops, theme, "\"rotate\" → \"bloomGradientStops\"")) {
            check.stops(*stops, "\"rotate\" → \"bloomGradientStops\" → \"" + name + "\"");
        }
        check.entry(pulse.inner, theme, "\"pulse\" → \"inner\"");
        check.entry(pulse.outside, theme, "\"pulse\" → \"outside\"");
        // Uses find instead of entry because a theme without a white highlight is not counted as a
        // problem; where there is one, its stops are checked.
        if (auto highlight = line.whiteHighlight.find(theme); highlight != line.whiteHighlight.end()) {
            check.stops(highlight->second.stops, "\"line\" → \"whiteHighlight\" → \"" + name + "\"");
        }
    }
    check.stops(rotate.beamMaskStops, "\"rotate\" → \"beamMaskStops\"");
    check.stops(rotate.smallMaskStops, "\"rotate\" → \"smallMaskStops\"");
    const auto& keyframes = line.keyframes;
    check.stops(keyframes.travel.x, "\"line\" → \"keyframes\" → \"travel\" → \"x\"");
    check.stops(keyframes.travel.w, "\"line\" → \"keyframes\" → \"travel\" → \"w\"");
    check.stops(keyframes.edgeFade, "\"line\" → \"keyframes\" → \"edgeFade\"");
    check.stops(keyframes.breathe, "\"line\" → \"keyframes\" → \"breathe\"");
    check.stops(keyframes.spike, "\"line\" → \"keyframes\" → \"spike\"");
    check.stops(keyframes.spike2, "\"line\" → \"keyframes\" → \"spike2\"");
    // softStop is a single stop, so the braces wrap it in a list of one, and a short one is
    // reported as stop 0.
    check.stops({line.beamMaskEllipse.softStop}, "\"line\" → \"beamMaskEllipse\" → \"softStop\"");
    check.stops({line.bloomMaskEllipse.softStop}, "\"line\" → \"bloomMaskEllipse\" → \"softStop\"");
    // innerSizes has the same shape as a stop list, so the same check finds rows with fewer than
    // two numbers.
    check.stops(pulse.innerSizes, "\"pulse\" → \"innerSizes\"");
    return check.problems;
}

} // namespace BorderBeamKit
