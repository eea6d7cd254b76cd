/*
 * Keeps a row of check buttons and a bound set of modifiers in step. A click goes through toggle,
 * which edits selected_, writes the union of its flags to the binding and redraws the buttons; a
 * change from outside comes in through flagsDidChange, which rebuilds selected_ from the binding.
 * selected_ is a list because its order decides which modifier gives way at the limit.
 */
#include "KeyboardShortcuts/Views/ShortcutsModifierFlagsSelector.hpp"

#include <QHBoxLayout>

#include <algorithm>

namespace KeyboardShortcuts {

// A negative maximum is raised to 0, which means no limit. selected_ is computed from flags_ and
// limit_, so those two must stay declared before it.
ShortcutsModifierFlagsSelector::ShortcutsModifierFlagsSelector(SwiftUI::Binding<ShortcutsModifierFlags> flags,
                                                               int maxSelectedModifiers, QWidget* parent)
    : NSView(parent), flags_(std::move(flags)), limit_(static_cast<std::size_t>(std::max(maxSelectedModifiers, 0))),
      selected_(selection(flags_.get(), limit_)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* row = new ModifierToggleRow(this);
    layout->addWidget(row);
    for (const auto& flag : ShortcutsModifierFlags::displayOrder()) {
        auto* button = row->addToggle(QString::fromStdString(flag.description()), QString::fromStdString(flag.names()));
        toggles_.push_back(button);
        QObject::connect(button, &QAbstractButton::clicked, button, [this, flag] { toggle(flag); });
    }
    updateToggles();
}

std::vector<ShortcutsModifierFlags> ShortcutsModifierFlagsSelector::selection(ShortcutsModifierFlags flags,
                                                                               std::size_t limit) {
    return orderedSelection(
        ShortcutsModifierFlags::displayOrder(), [flags](ShortcutsModifierFlags flag) { return flags.contains(flag); },
        limit);
}

ShortcutsModifierFlags ShortcutsModifierFlagsSelector::unionOfSelection() const {
    ShortcutsModifierFlags flags;
    for (const auto& flag : selected_) {
        flags = flags | flag;
    }
    return flags;
}

void ShortcutsModifierFlagsSelector::toggle(ShortcutsModifierFlags flag) {
    toggleOrderedSelection(selected_, flag, limit_);
    flags_.set(unionOfSelection());
    updateToggles();
}

void ShortcutsModifierFlagsSelector::flagsDidChange() {
    auto flags = flags_.get();
    // A value the selection already stands for leaves selected_ alone: a rebuild would put it in
    // display order and lose the order in which the modifiers were turned on.
    if (flags == unionOfSelection()) {
        return;
    }
    selected_ = selection(flags, limit_);
    // With limit 2 and control, option and shift bound, selection keeps option and shift; their
    // union differs from the binding, so the shorter set is written back.
    if (auto cut = unionOfSelection(); cut != flags) {
        flags_.set(cut);
    }
    updateToggles();
}

ModifierToggleButton* ShortcutsModifierFlagsSelector::toggleButton(ShortcutsModifierFlags flag) const {
    const auto& order = ShortcutsModifierFlags::displayOrder();
    auto found = std::find(order.begin(), order.end(), flag);
    // The constructor added the buttons in display order, so a flag's position there is also its
    // button's index. A flag that is not displayed gives null.
    return found == order.end() ? nullptr : toggles_[static_cast<std::size_t>(found - order.begin())];
}

void ShortcutsModifierFlagsSelector::updateToggles() {
    const auto& order = ShortcutsModifierFlags::displayOrder();
    for (std::size_t index = 0; index < order.size(); ++index) {
        toggles_[index]->setChecked(std::find(selected_.begin(), selected_.end(), order[index]) != selected_.end());
    }
}

} // namespace KeyboardShortcuts
