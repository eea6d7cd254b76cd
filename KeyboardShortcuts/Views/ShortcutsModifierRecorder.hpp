#pragma once

#include "KeyboardShortcuts/Model/ModifierOption.hpp"
#include "KeyboardShortcuts/Model/Name.hpp"
#include "KeyboardShortcuts/Model/Shortcut.hpp"
#include "KeyboardShortcuts/Views/ShortcutControls.hpp"
#include "KeyboardShortcuts/Views/ShortcutKeyRecording.hpp"
#include "Platform/AppKit/Views/NSView.hpp"

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace KeyboardShortcuts {

// Edits a name's stored shortcut with modifier toggles (command, option, control, shift, fn) beside a key button
// that records only the key. At most `maxSelectedModifiers` (at least 1) are on: one more turns the earliest off.
// Turning every modifier off disables the name and keeps its shortcut. Main thread only.
class ShortcutsModifierRecorder : public NSView {
public:
    using OnChange = std::function<void(const std::optional<Shortcut>&)>;

    ShortcutsModifierRecorder(Name name, int maxSelectedModifiers, OnChange onChange, QWidget* parent = nullptr);
    ~ShortcutsModifierRecorder() override;

    const std::vector<ModifierOption>& selectedModifiers() const { return selected_; }
    const std::optional<Shortcut>& shortcut() const { return shortcut_; }
    bool isRecording() const { return recording_.isRecording(); }
    std::size_t maxSelectedModifiers() const { return limit_; }

    void reload();
    void toggle(ModifierOption option);
    // The key button's press: ends a recording, else begins one (a beep when there are no modifiers to use).
    void toggleRecording();
    void beginRecording();
    void endRecording();
    void clear();

    ModifierToggleButton* toggleButton(ModifierOption option) const { return toggles_.at(option); }
    ShortcutKeyButton* keyButton() const { return keyButton_; }
    double toggleRowOpacity() const;
    double keyButtonOpacity() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct RecordingStart {
        NSEventModifierFlags modifiers = 0;
        std::optional<Shortcut> shortcut;
        bool selectionWasEmpty = false;
    };

    NSEventModifierFlags effectiveModifiers() const;
    void applyModifiers(const std::vector<ModifierOption>& previous, const std::vector<ModifierOption>& next);
    std::shared_ptr<NSEvent> handleKeyDown(const std::shared_ptr<NSEvent>& event, const RecordingStart& start);
    // Another enabled name's shortcut, told in the warning.
    bool warnOfConflict(const Shortcut& candidate);
    void store(const Shortcut& shortcut, bool disabled);
    void updateAppearance();

    Name name_;
    std::size_t limit_;
    OnChange onChange_;
    std::vector<ModifierOption> selected_;
    std::optional<Shortcut> shortcut_;
    std::map<ModifierOption, ModifierToggleButton*> toggles_;
    ModifierToggleRow* toggleRow_;
    ShortcutKeyButton* keyButton_;
    ShortcutKeyRecording recording_;
    Foundation::NotificationCenter::ObserverToken observer_;
};

} // namespace KeyboardShortcuts
