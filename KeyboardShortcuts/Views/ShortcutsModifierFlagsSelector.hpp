#pragma once

#include "KeyboardShortcuts/Model/ShortcutsModifierFlags.hpp"
#include "KeyboardShortcuts/Views/ShortcutControls.hpp"
#include "Platform/AppKit/Views/NSView.hpp"
#include "Platform/SwiftUI/Binding.hpp"

#include <cstddef>
#include <vector>

namespace KeyboardShortcuts {

// A row of modifier toggles (control, option, shift, command, function) bound to a set of modifiers. At most
// `maxSelectedModifiers` are on (0: no limit); one more turns the earliest off. Main thread only.
class ShortcutsModifierFlagsSelector : public NSView {
public:
    ShortcutsModifierFlagsSelector(SwiftUI::Binding<ShortcutsModifierFlags> flags, int maxSelectedModifiers,
                                   QWidget* parent = nullptr);

    // The members of `flags` in display order; with a limit (0: none), the last ones.
    static std::vector<ShortcutsModifierFlags> selection(ShortcutsModifierFlags flags, std::size_t limit);

    const std::vector<ShortcutsModifierFlags>& selectedModifiers() const { return selected_; }
    std::size_t maxSelectedModifiers() const { return limit_; }
    void toggle(ShortcutsModifierFlags flag);
    // The binding's owner changed it: the selection follows, and a value the limit cuts is written back cut.
    void flagsDidChange();

    ModifierToggleButton* toggleButton(ShortcutsModifierFlags flag) const;

private:
    ShortcutsModifierFlags unionOfSelection() const;
    void updateToggles();

    SwiftUI::Binding<ShortcutsModifierFlags> flags_;
    std::size_t limit_;
    std::vector<ShortcutsModifierFlags> selected_;
    std::vector<ModifierToggleButton*> toggles_; // in display order
};

} // namespace KeyboardShortcuts
