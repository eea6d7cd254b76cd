/*
 * Turns a typed word for a display, desktop or window (a reserved word such as "current", "next"
 * or "recent", or an identifier) into the matching element of one state snapshot. A resolver
 * usually reduces its word to a target identifier first, then looks that up by canonical form and
 * throws a not-found CLIError when nothing matches. Lookup tables, scopes and sorted lists are
 * built on first use inside const methods and kept in mutable members, so calls may come in any
 * order. The snapshot must therefore stay unchanged while the index lives, and threads sharing one
 * index would need a lock.
 */
#include "VantrelCLI/References/CLIReferenceIndex.hpp"

#include "VantrelCLI/Model/WireCoding.hpp"
#include "VantrelCLI/References/ReferenceNavigation.hpp"
#include "VantrelCLI/Reply/CLIError.hpp"

#include "Platform/Foundation/Formatting/Locale.hpp"
#include "Platform/Foundation/Formatting/StringFolding.hpp"

#include <algorithm>

namespace VantrelCLI {
namespace {

// A typed word in the canonical form its comparisons use, made once for all the reserved words it is tested
// against.
class Word {
public:
    explicit Word(std::string_view text) : canonical_(canonicalView(text, storage_)) {}
    // Not copyable: the view may point into this object's own storage, which a copied view would
    // go on pointing to.
    Word(const Word&) = delete;
    Word& operator=(const Word&) = delete;
    bool is(std::string_view reserved) const { return canonical_ == reserved; }
    std::string_view canonical() const { return canonical_; }

private:
    // Must be declared before the view: members are built in declaration order, and the
    // constructor hands this string to canonicalView while initialising the view.
    std::string storage_;
    std::string_view canonical_;
};

std::optional<std::string> canonical(const std::optional<std::string>& text) {
    return text ? std::optional(canonicalForm(*text)) : std::nullopt;
}

// One key for an identifier and a display identifier; the length keeps any pair apart.
std::string scopedKey(std::string_view id, std::string_view display) {
    // Without the length, "ab" with "c" and "a" with "bc" would both give "abc"; with it they give
    // "2:abc" and "1:abc".
    std::string canonicalId = canonicalForm(id);
    return std::to_string(canonicalId.size()) + ":" + canonicalId + canonicalForm(display);
}

// The identifiers of the candidates (`indexes` into `elements`) in the order `before` gives, ties in snapshot
// order, with the first position of each identifier.
template <class Element, class Before, class Positions>
std::vector<std::string> orderedIds(std::vector<std::size_t> indexes, const std::vector<Element>& elements,
                                    Before before, Positions& positions) {
    std::stable_sort(indexes.begin(), indexes.end(), [&](std::size_t first, std::size_t second) {
        return before(elements[first], elements[second]);
    });
    std::vector<std::string> ids;
    ids.reserve(indexes.size());
    positions.reserve(indexes.size());
    for (std::size_t position = 0; position < indexes.size(); ++position) {
        const auto& id = elements[indexes[position]].id;
        // A repeated identifier keeps its place in `ids` but gets no second entry here, so the
        // size of `ids`, not of `positions`, is the count to navigate over.
        positions.try_emplace(canonicalForm(id), position);
        ids.push_back(id);
    }
    return ids;
}

template <class Positions>
std::optional<std::size_t> findText(const Positions& positions, std::string_view id) {
    std::string storage;
    auto found = positions.find(canonicalView(id, storage));
    return found == positions.end() ? std::nullopt : std::optional(found->second);
}

// Makes no copy, so the optional passed in must outlive the view; callers pass fields of the index
// or of the snapshot.
std::optional<std::string_view> view(const std::optional<std::string>& text) {
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

// A missing identifier gives no position, just as an unknown one does; navigation then starts from
// an end of the list.
template <class Positions>
std::optional<std::size_t> find(const Positions& positions, std::optional<std::string_view> id) {
    return id ? findText(positions, *id) : std::nullopt;
}

} // namespace

CLIReferenceIndex::CLIReferenceIndex(const CLIState& state) : state_(state) {
}

// Defined here because the header only forward-declares LocalizedStandardOrder, and the unique_ptr
// needs the complete type to delete it.
CLIReferenceIndex::~CLIReferenceIndex() = default;

const Foundation::LocalizedStandardOrder& CLIReferenceIndex::standardOrder() const {
    // Made only when a sort first needs it; the locale current at that moment then serves for the
    // rest of the index's life.
    if (!standardOrder_) {
        standardOrder_ = std::make_unique<Foundation::LocalizedStandardOrder>(Foundation::Locale::current());
    }
    return *standardOrder_;
}

const CLIWindow* CLIReferenceIndex::focusedWindow() const {
    // The outer optional tells whether the search has run; a null pointer inside it means that it
    // ran and no window is focused, so the search is not repeated.
    if (!focusedWindow_) {
        auto found = std::find_if(state_.windows.begin(), state_.windows.end(),
                                  [](const CLIWindow& window) { return window.focused; });
        focusedWindow_ = found == state_.windows.end() ? nullptr : &*found;
    }
    return *focusedWindow_;
}

// Displays

const CLIReferenceIndex::Positions& CLIReferenceIndex::displayPositions() const {
    if (!displayPositions_) {
        // Both members are filled in one pass and in snapshot order, so a position from the map is
        // valid in the identifier list and in the snapshot alike. Callers must go through this
        // method before they read displayIds_.
        displayPositions_.emplace();
        displayIds_.emplace();
        for (std::size_t index = 0; index < state_.displays.size(); ++index) {
            const auto& display = state_.displays[index];
            displayPositions_->try_emplace(canonicalForm(display.id), index);
            displayIds_->push_back(display.id);
        }
    }
    return *displayPositions_;
}

const std::optional<std::string>& CLIReferenceIndex::currentDisplay() const {
    if (!currentDisplay_) {
        // Engages the outer optional with an empty value first, so that "no current display" is
        // remembered as well.
        currentDisplay_.emplace();
        // The order of preference is the state's focused display, the focused window's display,
        // then the first primary display. An identifier taken from the first two is not checked
        // against the connected displays here; display() finds that out when it looks it up.
        if (state_.focusedDisplayId) {
            *currentDisplay_ = state_.focusedDisplayId;
        } else if (const auto* focused = focusedWindow(); focused != nullptr && focused->displayId) {
            *currentDisplay_ = focused->displayId;
        } else {
            auto primary = std::find_if(state_.displays.begin(), state_.displays.end(),
                                        [](const CLIDisplay& display) { return display.primary; });
            if (primary != state_.displays.end()) {
                *currentDisplay_ = primary->id;
            }
        }
    }
    return *currentDisplay_;
}

const CLIDisplay& CLIReferenceIndex::display(std::string_view word) const {
    const auto& positions = displayPositions();
    const Word typed(word);
    std::optional<std::string_view> target;
    if (typed.is("current")) {
        target = view(currentDisplay());
    } else if (typed.is("prev") || typed.is("next")) {
        // Displays are navigated in snapshot order, unsorted. With three of them and the last one
        // current, "next" gives (2 + 1) % 3 = 0, the first.
        auto position = detail::navigatedPosition(word, find(positions, view(currentDisplay())),
                                                  displayIds_->size(), "display");
        target = (*displayIds_)[position];
    } else {
        target = word;
    }
    // "current" without a current display leaves the target empty and ends in the same error as an
    // unknown identifier.
    if (auto position = find(positions, target)) {
        return state_.displays[*position];
    }
    throw CLIError("display_not_found", "The display is not connected.", std::string(word));
}

// Desktops

std::optional<std::string>
CLIReferenceIndex::currentDesktop(const std::optional<std::string>& display) const {
    // Without a display only the state's focused display is tried here, not currentDisplay(); the
    // focused window gets its say in the next step, through its desktops.
    const auto& scope = display ? display : state_.focusedDisplayId;
    if (auto position = find(displayPositions(), view(scope))) {
        if (const auto& active = state_.displays[*position].activeDesktopId) {
            return active;
        }
    }
    // Reached for a given display too, when it is unknown or has no active desktop. The result may
    // then lie on another display, which desktop() does not match because it looks up identifier
    // and display together.
    if (const auto* focused = focusedWindow(); focused != nullptr && !focused->desktopIds.empty()) {
        return focused->desktopIds.front();
    }
    auto primary = std::find_if(state_.displays.begin(), state_.displays.end(),
                                [](const CLIDisplay& candidate) { return candidate.primary; });
    return primary == state_.displays.end() ? std::nullopt : primary->activeDesktopId;
}

CLIReferenceIndex::DesktopScope&
CLIReferenceIndex::desktopScope(const std::optional<std::string>& display) const {
    // Equivalent spellings of a display share one scope; the empty key stands for the desktops of
    // all displays.
    auto key = canonical(display);
    auto found = desktopScopes_.find(key);
    if (found != desktopScopes_.end()) {
        return found->second;
    }
    DesktopScope scope;
    for (std::size_t index = 0; index < state_.desktops.size(); ++index) {
        const auto& desktop = state_.desktops[index];
        // Fullscreen desktops are no candidates, so "prev", "next" and "recent" pass over them.
        // They can still be reached by identifier or as "current", because the final lookup in
        // desktop() covers every desktop.
        if (!desktop.fullscreen && (!display || canonicallyEqual(desktop.displayId, *display))) {
            scope.candidates.insert(canonicalForm(desktop.id));
            scope.candidateIndexes.push_back(index);
        }
    }
    scope.current = currentDesktop(display);
    // References to map elements stay valid when other scopes are added later, so callers may hold
    // on to the result.
    return desktopScopes_.emplace(std::move(key), std::move(scope)).first->second;
}

const CLIDesktop& CLIReferenceIndex::desktop(std::string_view word,
                                             const std::optional<std::string>& display) const {
    auto& scope = desktopScope(display);
    const Word typed(word);
    std::optional<std::string_view> target;
    if (typed.is("current")) {
        target = view(scope.current);
    } else if (typed.is("prev") || typed.is("next")) {
        // Sorted on the first "prev" or "next" only; other words never pay for it.
        if (!scope.orderedIds) {
            const auto& order = standardOrder();
            auto before = [&](const CLIDesktop& first, const CLIDesktop& second) {
                // Desktops of different displays can have the same index when no display is given;
                // the identifier then decides.
                return first.index != second.index ? first.index < second.index : order(first.id, second.id);
            };
            scope.orderedIds =
                orderedIds(scope.candidateIndexes, state_.desktops, before, scope.orderedPositions);
        }
        // A fullscreen current desktop has no position in this list, so "next" leads to the first
        // candidate and "prev" to the last.
        auto position = detail::navigatedPosition(word, find(scope.orderedPositions, view(scope.current)),
                                                  scope.orderedIds->size(), "desktop");
        target = (*scope.orderedIds)[position];
    } else if (typed.is("recent")) {
        // The outer optional marks the search as done, the inner one holds its result, so a
        // history without a match is searched once.
        if (!scope.recent) {
            scope.recent.emplace();
            for (const auto& id : state_.recentDesktopIds) {
                // Takes the first history entry that is neither the current desktop nor outside
                // the scope: with history d3, d1, d2 and d3 current, the answer is d1.
                if (scope.current && canonicallyEqual(id, *scope.current)) {
                    continue;
                }
                if (scope.candidates.contains(canonicalForm(id))) {
                    *scope.recent = id;
                    break;
                }
            }
        }
        target = view(*scope.recent);
    } else {
        target = word;
    }
    if (target) {
        // Both tables are built together, once there is a target to look up. The first desktop in
        // snapshot order wins for a repeated key.
        if (!desktopPositions_) {
            desktopPositions_.emplace();
            scopedDesktopPositions_.emplace();
            for (std::size_t index = 0; index < state_.desktops.size(); ++index) {
                const auto& desktop = state_.desktops[index];
                desktopPositions_->try_emplace(canonicalForm(desktop.id), index);
                scopedDesktopPositions_->try_emplace(scopedKey(desktop.id, desktop.displayId), index);
            }
        }
        // With a display given, the desktop must be on it; otherwise the identifier alone decides,
        // over all displays.
        const auto& positions = display ? *scopedDesktopPositions_ : *desktopPositions_;
        auto found = positions.find(display ? scopedKey(*target, *display) : canonicalForm(*target));
        if (found != positions.end()) {
            return state_.desktops[found->second];
        }
    }
    throw CLIError("desktop_not_found", "No matching desktop or desktop focus history is available.",
                   std::string(word));
}

// Windows

CLIReferenceIndex::WindowScope&
CLIReferenceIndex::windowScope(const std::optional<std::string>& desktop) const {
    // Skips making a key and searching the map for the scope used most; the pointer stays valid
    // because std::map does not move its elements.
    if (!desktop && allWindows_ != nullptr) {
        return *allWindows_;
    }
    auto key = canonical(desktop);
    auto found = windowScopes_.find(key);
    if (found != windowScopes_.end()) {
        return found->second;
    }
    WindowScope scope;
    // Sized once: most scopes hold most of the windows.
    scope.candidates.reserve(state_.windows.size());
    scope.candidateIndexes.reserve(state_.windows.size());
    for (std::size_t index = 0; index < state_.windows.size(); ++index) {
        const auto& window = state_.windows[index];
        // Without a desktop every window is listed, even one that is on no desktop. A window on
        // several desktops belongs to the scope of each.
        bool listed =
            !desktop || std::any_of(window.desktopIds.begin(), window.desktopIds.end(),
                                    [&](const std::string& id) { return canonicallyEqual(id, *desktop); });
        if (listed) {
            // Canonically equivalent identifiers sort as equals and the sort is stable, so the first in
            // snapshot order is also the first in candidate order.
            scope.candidates.try_emplace(canonicalForm(window.id), scope.candidateIndexes.size());
            // Lookups take two steps, from identifier to candidate position to snapshot position.
            // If windows 1 and 3 of the snapshot are listed, candidateIndexes is {1, 3}, and the
            // identifier of window 3 leads to position 1 and from there to 3.
            scope.candidateIndexes.push_back(index);
        }
    }
    auto& made = windowScopes_.emplace(std::move(key), std::move(scope)).first->second;
    if (!desktop) {
        allWindows_ = &made;
    }
    return made;
}

const CLIWindow* CLIReferenceIndex::windowWithId(std::string_view id) const {
    auto& scope = windowScope(std::nullopt);
    auto position = findText(scope.candidates, id);
    return position ? &state_.windows[scope.candidateIndexes[*position]] : nullptr;
}

const CLIWindow& CLIReferenceIndex::window(std::string_view word, const std::optional<std::string>& from,
                                           const std::optional<std::string>& desktop) const {
    // This reference survives the nested call below, which may add the scope of all windows to the
    // same map.
    auto& scope = windowScope(desktop);
    // The starting word fails before the word itself is looked at.
    std::optional<std::string_view> anchor;
    if (from) {
        // The starting word may itself be a reserved word such as "recent". It is resolved among
        // all windows and without a start of its own, so the recursion ends after one level. The
        // view stays valid because it points into the snapshot.
        anchor = window(*from, std::nullopt, std::nullopt).id;
    } else if (const auto* focused = focusedWindow()) {
        anchor = focused->id;
    }
    const Word typed(word);
    std::optional<std::string_view> target;
    // Ignores the anchor. The focused window must still be in the scope, so it is not found when
    // it is on none of the given desktop's windows.
    if (typed.is("focused")) {
        if (const auto* focused = focusedWindow()) {
            target = focused->id;
        }
    } else if (typed.is("prev") || typed.is("next")) {
        // From the focused window every "prev" (or "next") leads to the same window: found once.
        auto* known = from ? nullptr : &scope.fromFocused[typed.is("prev") ? 0 : 1];
        // Holds a snapshot position, not a candidate position, and is skipped when a starting word
        // is given because the anchor then differs from call to call.
        if (known && *known) {
            return state_.windows[**known];
        }
        if (!scope.orderedIds) {
            const auto& order = standardOrder();
            auto before = [&](const CLIWindow& first, const CLIWindow& second) {
                return order(first.id, second.id);
            };
            scope.orderedIds =
                orderedIds(scope.candidateIndexes, state_.windows, before, scope.orderedPositions);
        }
        // An anchor outside the scope, such as a focused window on another desktop, has no
        // position: "next" then gives the first candidate and "prev" the last.
        auto position = detail::navigatedPosition(word, find(scope.orderedPositions, anchor),
                                                  scope.orderedIds->size(), "window");
        auto found = find(scope.candidates, (*scope.orderedIds)[position]);
        if (known && found) {
            *known = scope.candidateIndexes[*found];
        }
        target = (*scope.orderedIds)[position];
    } else if (typed.is("recent")) {
        // Inserts an empty result before searching, so an anchor without a match is remembered too
        // and not searched for again.
        auto [entry, isNew] =
            scope.recent.try_emplace(anchor ? std::optional(canonicalForm(*anchor)) : std::nullopt);
        if (isNew) {
            for (const auto& id : state_.recentWindowIds) {
                // Skips the anchor, so that "recent" leads away from the window it starts from;
                // entries outside the scope are passed over next.
                if (anchor && canonicallyEqual(id, *anchor)) {
                    continue;
                }
                if (findText(scope.candidates, id)) {
                    entry->second = id;
                    break;
                }
            }
        }
        target = view(entry->second);
    } else {
        // The word itself, looked up by the canonical form already made.
        auto found = scope.candidates.find(typed.canonical());
        if (found != scope.candidates.end()) {
            return state_.windows[scope.candidateIndexes[found->second]];
        }
    }
    // An empty target, or one outside the scope, falls through to the error.
    if (auto position = find(scope.candidates, target)) {
        return state_.windows[scope.candidateIndexes[*position]];
    }
    throw CLIError("window_not_found", "No matching window or window focus history is available.",
                   std::string(word));
}

} // namespace VantrelCLI
