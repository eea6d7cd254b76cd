#pragma once

#include "KeyboardShortcuts/Model/Name.hpp"
#include "KeyboardShortcuts/Model/Shortcut.hpp"
#include "KeyboardShortcuts/Views/ShortcutControls.hpp"
#include "KeyboardShortcuts/Views/ShortcutKeyRecording.hpp"
#include "Platform/AppKit/Views/NSView.hpp"
#include "Platform/SwiftUI/Binding.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace KeyboardShortcuts {

// The control that picks a global shortcut: a button showing the shortcut that, clicked, waits for the next key
// and checks it, in order, against the main menu, the system's shortcuts, the other stored names and the
// caller's rule, then writes it into the binding. Conflicts are told in sheets of the window. Main thread only.
class ShortcutsRecorder : public NSView {
public:
    using OnChange = std::function<void(const std::optional<Shortcut>&)>;
    // A text refuses the shortcut with that message.
    using ConflictRule = std::function<std::optional<std::string>(const Shortcut&)>;

    ShortcutsRecorder(SwiftUI::Binding<std::optional<Shortcut>> shortcut, std::optional<Name> name,
                      bool validateMainMenuConflicts, bool validateSystemConflicts,
                      bool validateStoredShortcutConflicts, ConflictRule customConflictMessage, OnChange onChange,
                      QWidget* parent = nullptr);
    ~ShortcutsRecorder() override;

    bool isRecording() const { return recording_.isRecording(); }
    // The button's press: ends a recording, else begins one.
    void toggleRecording();
    void beginRecording();
    void endRecording();
    // The binding was changed by its owner: show it.
    void reload();

    // The key handling while recording (the local monitor's handler).
    std::shared_ptr<NSEvent> handleKeyDown(const std::shared_ptr<NSEvent>& event,
                                           const std::optional<Shortcut>& current);

    ShortcutKeyButton* recordButton() const { return button_; }
    const std::optional<Shortcut>& pendingShortcut() const { return pendingShortcut_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void updateAppearance();
    void setShortcut(const std::optional<Shortcut>& shortcut);
    void warn(const std::string& message);
    // The checks after the system's: the stored names and the caller's rule. Their warning when one refuses.
    std::optional<std::string> storedOrRuleConflict(const Shortcut& candidate) const;
    void answerSystemConflict(bool useAnyway);

    SwiftUI::Binding<std::optional<Shortcut>> shortcut_;
    std::optional<Name> name_;
    bool validateMainMenuConflicts_;
    bool validateSystemConflicts_;
    bool validateStoredShortcutConflicts_;
    ConflictRule customConflictMessage_;
    OnChange onChange_;
    std::optional<Shortcut> pendingShortcut_;
    ShortcutKeyButton* button_;
    ShortcutKeyRecording recording_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace KeyboardShortcuts
