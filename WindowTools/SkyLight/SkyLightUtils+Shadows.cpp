/*
 * Turns a window's shadow off and on through window server functions looked up at run time, and
 * reads back tags, shapes and corner data. The shadow is driven in three separate ways, a tag bit,
 * the shadow parameters and the density properties; the enable and disable calls try all three and
 * succeed when one of them does. Suppressing stores the old parameters in a map shared by the
 * whole process and restoring takes them out again, so the two belong in that order. Tag and
 * corner reads share one path that queries a single window and hands its iterator to a reader.
 */
#include "WindowTools/SkyLight/SkyLightCFArrays.hpp"
#include "WindowTools/SkyLight/SkyLightPrivateFunctions.hpp"
#include "WindowTools/SkyLight/SkyLightUtils+Entries.hpp"

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace WindowTools {

namespace Functions = SkyLightFunctions;

namespace {

// The value is a mask, not a bit number: 8 is bit 3. windowHasShadow tests the same mask that
// disabling sets.
constexpr std::uint64_t shadowOffTag = 8;
// Also a mask: 32 is bit 5 of the tags, not bit 32.
constexpr std::uint64_t tag32 = 32;

// The parameters each window's shadow had when it was turned off. Callers serialise suppress and restore; the
// lock only keeps the map itself sound.
std::mutex savedMutex;
// Hands out a reference to the one map, built on first use, so savedMutex must be held for as long
// as the reference or an iterator into it is used.
std::unordered_map<CGWindowID, SkyLightWindowShadowParameters>& savedParameters() {
    static std::unordered_map<CGWindowID, SkyLightWindowShadowParameters> saved;
    return saved;
}

// Runs `call` with the connection when both exist; 1000 otherwise.
template <class F, class Call> CGError withConnection(F* function, Call call) {
    auto connection = SkyLightUtils::connectionID();
    if (!connection || function == nullptr) {
        return SkyLightUtils::failureCode;
    }
    // The callback runs only past both tests, so the lambdas passed in may call their function
    // pointer without testing it again.
    return call(*connection);
}

// Queries the one window with the current names only and hands the advanced iterator to `read`.
template <class Read>
auto readSingleWindow(SkyLightFunctionEntry& queryEntry, SkyLightFunctionEntry& copyEntry,
                      SkyLightFunctionEntry& advanceEntry, CGWindowID window, int count, Read read)
    -> decltype(read(CFTypeRef())) {
    auto* query = queryEntry.function<Functions::WindowQueryWindows>();
    auto* copyWindows = copyEntry.function<Functions::WindowQueryResultCopyWindows>();
    auto* advance = advanceEntry.function<Functions::WindowIteratorAdvance>();
    auto connection = SkyLightUtils::connectionID();
    if (!connection || !query || !copyWindows || !advance) {
        return std::nullopt;
    }
    // The count goes to the query as given, apart from the one-element list: the tag read passes 0
    // and the corner reads pass 1.
    auto result = query(*connection, SkyLightCFArrays::make(std::vector<CGWindowID>{window}), count);
    if (!result) {
        return std::nullopt;
    }
    auto iterator = copyWindows(result);
    // The first advance puts the iterator on the window's entry. When it fails there is no entry
    // to read, as for a window the query did not find.
    if (!iterator || !advance(iterator)) {
        return std::nullopt;
    }
    // The reader gets an iterator that already stands on the entry and must not advance it again.
    return read(iterator);
}

} // namespace

// Only forgets the stored values and writes nothing to any window. A later restore of a window
// that is still suppressed starts from its current parameters, so its density comes from the
// minimum the caller gives.
void SkyLightUtils::resetSavedShadowParameters() {
    std::lock_guard lock(savedMutex);
    savedParameters().clear();
}

std::optional<SkyLightWindowShadowParameters> SkyLightUtils::windowShadowParameters(CGWindowID window) {
    auto* get = entries().getShadowAndRimParameters.function<Functions::GetWindowShadowAndRimParameters>();
    auto connection = connectionID();
    if (!connection || get == nullptr) {
        return std::nullopt;
    }
    CGFloat deviation = 0;
    CGFloat density = 0;
    int offsetX = 0;
    int offsetY = 0;
    int flags = 0;
    // The zeros above are only starting values: a failed call gives nullopt, so they can't pass
    // for a real reading of density 0.
    if (get(*connection, window, &deviation, &density, &offsetX, &offsetY, &flags) != kCGErrorSuccess) {
        return std::nullopt;
    }
    return SkyLightWindowShadowParameters{deviation, density, offsetX, offsetY, flags};
}

// Writes the four shadow values without the flags; the variant that takes a
// SkyLightWindowShadowParameters sends the flags too.
CGError SkyLightUtils::setWindowShadowParameters(CGWindowID window, CGFloat standardDeviation, CGFloat density,
                                                 std::int32_t offsetX, std::int32_t offsetY) {
    auto* set = entries().setShadowParameters.function<Functions::SetWindowShadowParameters>();
    return withConnection(set, [&](CGSConnectionID connection) {
        return set(connection, window, standardDeviation, density, offsetX, offsetY);
    });
}

CGError SkyLightUtils::setWindowShadowAndRimParameters(CGWindowID window,
                                                       const SkyLightWindowShadowParameters& parameters) {
    auto* set = entries().setShadowAndRimParameters.function<Functions::SetWindowShadowAndRimParameters>();
    return withConnection(set, [&](CGSConnectionID connection) {
        return set(connection, window, parameters.standardDeviation, parameters.density, parameters.offsetX,
                   parameters.offsetY, parameters.flags);
    });
}

CGError SkyLightUtils::setWindowShadowAndRimParameters(CGWindowID window,
                                                       const SkyLightWindowShadowParameters& parameters,
                                                       bool invalidate) {
    CGError result = setWindowShadowAndRimParameters(window, parameters);
    // A failed write is returned as it is and triggers no invalidation. After a good write the
    // result of the invalidation is dropped, so success means the parameters were accepted and
    // says nothing about the redraw.
    if (!invalidate || result != kCGErrorSuccess) {
        return result;
    }
    (void)invalidateWindowShadow(window);
    return kCGErrorSuccess;
}

CGError SkyLightUtils::invalidateWindowShadow(CGWindowID window) {
    auto* invalidate = entries().invalidateShadow.function<Functions::InvalidateWindowShadow>();
    return withConnection(invalidate, [&](CGSConnectionID connection) { return invalidate(connection, window); });
}

CGError SkyLightUtils::setWindowShadowProperties(CGWindowID window,
                                                 const std::map<SkyLightWindowShadowPropertyKey, CFValue>& properties) {
    CFValue::Dictionary dictionary;
    for (const auto& entry : properties) {
        // Only the keys in the map reach the dictionary. An empty map is still sent, as an empty
        // dictionary.
        dictionary.emplace(rawValue(entry.first), entry.second);
    }
    return windowSetShadowProperties(window, dictionary);
}

CGError SkyLightUtils::windowSetShadowProperties(CGWindowID window, const CFValue::Dictionary& properties) {
    // This one takes no connection: only the function must exist.
    auto* set = entries().setShadowProperties.function<Functions::WindowSetShadowProperties>();
    if (set == nullptr) {
        return failureCode;
    }
    return set(window, CFValueCreate(CFValue(properties)));
}

// The first density goes under two keys, the general and the active one. For 0.5 and 0.3 the
// window gets density 0.5, densityActive 0.5 and densityInactive 0.3.
CGError SkyLightUtils::setShadowDensities(CGWindowID window, CGFloat density, CGFloat inactiveDensity) {
    return setWindowShadowProperties(window, {{SkyLightWindowShadowPropertyKey::density, CFValue(density)},
                                              {SkyLightWindowShadowPropertyKey::densityActive, CFValue(density)},
                                              {SkyLightWindowShadowPropertyKey::densityInactive,
                                               CFValue(inactiveDensity)}});
}

CGError SkyLightUtils::suppressShadowParameters(CGWindowID window) {
    // The current values must be read before the write below, which replaces them. If they can't
    // be read nothing is written, because there would be nothing to restore.
    auto current = windowShadowParameters(window);
    if (!current) {
        return failureCode;
    }
    // Keeps a repeated suppress from replacing the saved shadow with an empty one. With density
    // 0.6 the first call saves 0.6; if the next call reads 0, it skips the save and 0.6 stays. A
    // window that has gained a new density since then overwrites its older entry.
    if (current->density > 0) {
        std::lock_guard lock(savedMutex);
        savedParameters()[window] = *current;
    }
    return setWindowShadowAndRimParameters(window, current->withZeroDensity());
}

CGError SkyLightUtils::restoreShadowParameters(CGWindowID window, CGFloat minimumDensity) {
    std::optional<SkyLightWindowShadowParameters> parameters;
    {
        // The lock covers just the lookup and the erase and is released before any window server
        // call.
        std::lock_guard lock(savedMutex);
        auto& saved = savedParameters();
        if (auto found = saved.find(window); found != saved.end()) {
            parameters = found->second;
            // An entry serves one restore. It is gone before the write is tried, so a second
            // restore, even after a failed write, works from the window's current parameters.
            saved.erase(found);
        }
    }
    if (!parameters) {
        parameters = windowShadowParameters(window);
        if (!parameters) {
            return failureCode;
        }
    }
    // The minimum only raises the density. Saved 0.6 with minimum 0.4 stays 0.6; a window with no
    // entry and a current density of 0 gets 0.4.
    parameters->density = std::max(parameters->density, minimumDensity);
    return setWindowShadowAndRimParameters(window, *parameters);
}

CGError SkyLightUtils::changeTag(CGWindowID window, std::uint64_t tag, bool set) {
    // Setting and clearing have the same signature, so the flag only picks the entry and the rest
    // is shared.
    auto& entry = set ? entries().setTags : entries().clearTags;
    auto* change = entry.function<Functions::ChangeWindowTags>();
    return withConnection(change, [&](CGSConnectionID connection) {
        // The function takes the tags by pointer, so it gets a local copy that lives through the
        // call.
        std::uint64_t tags = tag;
        return change(connection, window, &tags, 64);
    });
}

CGError SkyLightUtils::setShadowOffTag(CGWindowID window) { return changeTag(window, shadowOffTag, true); }
CGError SkyLightUtils::clearShadowOffTag(CGWindowID window) { return changeTag(window, shadowOffTag, false); }
CGError SkyLightUtils::setWindowTag32(CGWindowID window) { return changeTag(window, tag32, true); }

CGError SkyLightUtils::disableWindowShadow(CGWindowID window, bool invalidate) {
    bool tagged = setShadowOffTag(window) == kCGErrorSuccess;
    // Reads and saves the parameters before the next line zeroes the densities, so the saved copy
    // dates from before that write.
    CGError parametersResult = suppressShadowParameters(window);
    CGError densitiesResult = setShadowDensities(window, 0, 0);
    if (invalidate && (tagged || parametersResult == kCGErrorSuccess || densitiesResult == kCGErrorSuccess)) {
        (void)invalidateWindowShadow(window);
    }
    // One success out of three is enough. If the tag and the parameters fail but the densities
    // succeed, densitiesResult is itself success; an error comes back only when all three fail,
    // and it is then the densities' error.
    return tagged || parametersResult == kCGErrorSuccess ? kCGErrorSuccess : densitiesResult;
}

CGError SkyLightUtils::setWindowShadowEnabled(CGWindowID window, bool enabled, bool invalidate, CGFloat density,
                                              CGFloat inactiveDensity) {
    CGError tagResult;
    CGError parametersResult;
    CGError densitiesResult;
    if (enabled) {
        tagResult = clearShadowOffTag(window);
        // Here the density is only a lower limit, while the next call sets it exactly. With saved
        // 0.6 and density 0.4 the parameters get 0.6 and the density property 0.4.
        parametersResult = restoreShadowParameters(window, density);
        densitiesResult = setShadowDensities(window, density, inactiveDensity);
    } else {
        // The off path is the same as in disableWindowShadow and ignores both density arguments.
        tagResult = setShadowOffTag(window);
        parametersResult = suppressShadowParameters(window);
        densitiesResult = setShadowDensities(window, 0, 0);
    }
    // One accepted change is reason enough to invalidate; when all three fail nothing has changed
    // and the call is spared.
    if (invalidate && (tagResult == kCGErrorSuccess || parametersResult == kCGErrorSuccess ||
                       densitiesResult == kCGErrorSuccess)) {
        (void)invalidateWindowShadow(window);
    }
    return tagResult == kCGErrorSuccess || parametersResult == kCGErrorSuccess ? kCGErrorSuccess : densitiesResult;
}

std::optional<std::uint64_t> SkyLightUtils::windowTags(CGWindowID window) {
    auto& e = entries();
    auto* getTags = e.iteratorTags.function<Functions::WindowIteratorGetBits>();
    // Tested before the query, so no query is made when its tags could not be read.
    if (getTags == nullptr) {
        return std::nullopt;
    }
    return readSingleWindow(e.tagsQuery.query, e.tagsQuery.copyWindows, e.tagsQuery.advance, window, 0,
                            [&](const CFTypeRef& iterator) { return std::optional<std::uint64_t>(getTags(iterator)); });
}

std::optional<bool> SkyLightUtils::windowHasShadow(CGWindowID window) {
    auto tags = windowTags(window);
    if (!tags) {
        return std::nullopt;
    }
    // Judged by the tag alone, not by density: a window whose density is 0 but whose tag is clear
    // still counts as having a shadow. Tags 0x0A contain 8 and give false, 0x22 do not and give
    // true.
    return (*tags & shadowOffTag) == 0;
}

CFTypeRef SkyLightUtils::copyWindowShape(CGWindowID window) {
    auto* copy = entries().copyWindowShape.function<Functions::CopyWindowShape>();
    auto connection = connectionID();
    CFTypeRef region;
    // The region is returned only after a successful call; a null result stands for a missing
    // connection, a missing function or a failed call alike.
    if (!connection || copy == nullptr || copy(*connection, window, &region) != kCGErrorSuccess) {
        return nullptr;
    }
    return region;
}

CFTypeRef SkyLightUtils::copySpecifiedWindowShape(CGWindowID window, std::uint32_t kind) {
    auto* copy = entries().copySpecifiedWindowShape.function<Functions::CopySpecifiedWindowShape>();
    auto connection = connectionID();
    CFTypeRef region;
    if (!connection || copy == nullptr || copy(*connection, window, kind, &region) != kCGErrorSuccess) {
        return nullptr;
    }
    return region;
}

std::optional<std::vector<CGFloat>> SkyLightUtils::windowCornerRadii(CGWindowID window, bool resolved) {
    auto& e = entries();
    return readSingleWindow(
        e.cornersQuery.query, e.cornersQuery.copyWindows, e.cornersQuery.advance, window, 1,
        [&](const CFTypeRef& iterator) -> std::optional<std::vector<CGFloat>> {
            // The choice between resolved and plain radii is made inside the reader, so a missing
            // function is noticed only after the query has run.
            auto& entry = resolved ? e.resolvedCornerRadii : e.cornerRadii;
            auto* radii = entry.function<Functions::WindowIteratorGetCornerRadii>();
            if (radii == nullptr) {
                return std::nullopt;
            }
            auto answer = radii(iterator);
            const auto* list = answer ? answer->getIf<CFValue::Array>() : nullptr;
            if (!list) {
                return std::nullopt;
            }
            std::vector<CGFloat> values;
            for (const auto& element : *list) {
                // Elements that are not numbers are left out, so the result can be shorter than
                // the list and later values move up. An empty list gives an empty vector, not
                // nullopt.
                if (auto number = element.doubleValue()) {
                    values.push_back(*number);
                }
            }
            return values;
        });
}

std::optional<std::uint32_t> SkyLightUtils::windowCornerMaskFlags(CGWindowID window) {
    auto& e = entries();
    // Uses the same query entries and count as windowCornerRadii; only the function that reads the
    // iterator differs.
    return readSingleWindow(e.cornersQuery.query, e.cornersQuery.copyWindows, e.cornersQuery.advance, window, 1,
                            [&](const CFTypeRef& iterator) -> std::optional<std::uint32_t> {
                                auto* flags = e.cornerMaskFlags.function<Functions::WindowIteratorGetCornerMaskFlags>();
                                if (flags == nullptr) {
                                    return std::nullopt;
                                }
                                return flags(iterator);
                            });
}

} // namespace WindowTools
