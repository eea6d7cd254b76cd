#pragma once

#include "VantrelCLI/Reply/CLIState.hpp"

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Foundation {
class LocalizedStandardOrder;
}

namespace VantrelCLI {

// The resolvers of `CLIState` for many words against one snapshot: each candidate list is ordered at most
// once and identifiers are found by hash, so resolving n words costs time linear in n however long the
// snapshot's lists are. Results and errors are those of the `CLIState` resolvers, which use an index of their
// own for each call. The snapshot must outlive the index; results are the snapshot's own elements.
class CLIReferenceIndex {
public:
    explicit CLIReferenceIndex(const CLIState& state);
    ~CLIReferenceIndex();
    CLIReferenceIndex(const CLIReferenceIndex&) = delete;
    CLIReferenceIndex& operator=(const CLIReferenceIndex&) = delete;

    const CLIState& state() const { return state_; }

    const CLIDisplay& display(std::string_view word) const;
    const CLIDesktop& desktop(std::string_view word, const std::optional<std::string>& display) const;
    const CLIWindow& window(std::string_view word, const std::optional<std::string>& from,
                            const std::optional<std::string>& desktop) const;

    // The first window of the snapshot with this identifier, if any.
    const CLIWindow* windowWithId(std::string_view id) const;

private:
    // Hashes identifiers as views, so that a typed word is looked up without a copy.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept {
            return std::hash<std::string_view>{}(text);
        }
    };
    // Positions by canonical identifier; the first position of each identifier wins.
    using Positions = std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>>;

    struct DesktopScope {
        // Ordinary desktops of the scope, as canonical identifiers.
        std::unordered_set<std::string> candidates;
        std::vector<std::size_t> candidateIndexes;
        std::optional<std::string> current;
        // Built on the first navigation: identifiers in candidate order and their positions.
        std::optional<std::vector<std::string>> orderedIds;
        Positions orderedPositions;
        std::optional<std::optional<std::string>> recent;
    };

    struct WindowScope {
        std::vector<std::size_t> candidateIndexes;
        Positions candidates;
        std::optional<std::vector<std::string>> orderedIds;
        Positions orderedPositions;
        // "recent" by the canonical anchor it skips.
        std::map<std::optional<std::string>, std::optional<std::string>> recent;
        // Where "prev" and "next" lead from the focused window (positions in the snapshot), once found.
        std::array<std::optional<std::size_t>, 2> fromFocused;
    };

    const std::optional<std::string>& currentDisplay() const;
    std::optional<std::string> currentDesktop(const std::optional<std::string>& display) const;
    DesktopScope& desktopScope(const std::optional<std::string>& display) const;
    WindowScope& windowScope(const std::optional<std::string>& desktop) const;
    const Foundation::LocalizedStandardOrder& standardOrder() const;
    const Positions& displayPositions() const;
    const CLIWindow* focusedWindow() const;

    const CLIState& state_;
    mutable std::optional<const CLIWindow*> focusedWindow_;
    mutable std::optional<Positions> displayPositions_;
    mutable std::optional<std::vector<std::string>> displayIds_;
    mutable std::optional<std::optional<std::string>> currentDisplay_;
    // Desktops by canonical identifier, and by identifier and display.
    mutable std::optional<Positions> desktopPositions_;
    mutable std::optional<Positions> scopedDesktopPositions_;
    mutable std::map<std::optional<std::string>, DesktopScope> desktopScopes_;
    mutable std::map<std::optional<std::string>, WindowScope> windowScopes_;
    // The scope of every window, which most words are resolved in, once made.
    mutable WindowScope* allWindows_ = nullptr;
    mutable std::unique_ptr<Foundation::LocalizedStandardOrder> standardOrder_;
};

} // namespace VantrelCLI
