/*
 * Records one shortcut into a binding. beginRecording installs handleKeyDown for key presses; it
 * first sorts out the editing keys, then checks the candidate and either warns or hands it to
 * setShortcut, which writes the binding, redraws and calls back. A clash with a system shortcut
 * takes a detour: the candidate waits in pendingShortcut_ until the sheet's answer reaches
 * answerSystemConflict. Recording is ended before a warning is shown or a value is written, so
 * that the button is drawn in its resting state.
 */
#include "KeyboardShortcuts/Views/ShortcutsRecorder.hpp"

#include "KeyboardShortcuts/Registry/ShortcutRegistry.hpp"
#include "KeyboardShortcuts/System/SystemHotKeys.hpp"
#include "KeyboardShortcuts/Views/ShortcutViewTexts.hpp"
#include "Platform/AppKit/NSEvent+SpecialKey.hpp"
#include "Platform/AppKit/NSKeyCodes.hpp"
#include "Platform/AppKit/NSMenuItem.hpp"
#include "Platform/AppKit/NSSound.hpp"

#include <QHBoxLayout>

namespace KeyboardShortcuts {

namespace {

// A press with none of these flags counts as plain, and plain Tab, Delete and Escape edit instead
// of being recorded.
constexpr NSEventModifierFlags recorderModifierMask = 0x9e0000;
// A key other than a function key needs at least one of these. They all lie within the mask above,
// so such a press is not plain.
constexpr NSEventModifierFlags recorderCommandKeysMask = 0x1c0000;
constexpr std::int64_t recorderF12KeyCode = 111;

// Relies on the values from F1 to F35 forming one unbroken range, both ends included. A key that
// is not special gives false.
bool isRecorderFunctionKey(std::optional<NSEventSpecialKey> key) {
    auto first = static_cast<std::uint32_t>(NSEventSpecialKey::f1);
    auto last = static_cast<std::uint32_t>(NSEventSpecialKey::f35);
    return key && static_cast<std::uint32_t>(*key) >= first && static_cast<std::uint32_t>(*key) <= last;
}

} // namespace

ShortcutsRecorder::ShortcutsRecorder(SwiftUI::Binding<std::optional<Shortcut>> shortcut, std::optional<Name> name,
                                     bool validateMainMenuConflicts, bool validateSystemConflicts,
                                     bool validateStoredShortcutConflicts, ConflictRule customConflictMessage,
                                     OnChange onChange, QWidget* parent)
    : NSView(parent), shortcut_(std::move(shortcut)), name_(std::move(name)),
      validateMainMenuConflicts_(validateMainMenuConflicts), validateSystemConflicts_(validateSystemConflicts),
      validateStoredShortcutConflicts_(validateStoredShortcutConflicts),
      customConflictMessage_(std::move(customConflictMessage)), onChange_(std::move(onChange)),
      button_(new ShortcutKeyButton(QSize(120, 24), this)), recording_(*this, [this] { updateAppearance(); }) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(button_);
    QObject::connect(button_, &QAbstractButton::clicked, button_, [this] { toggleRecording(); });
    // Clearing needs no checks, so it goes straight to setShortcut.
    QObject::connect(button_->clearButton(), &QAbstractButton::clicked, button_, [this] { setShortcut(std::nullopt); });
    updateAppearance();
}

ShortcutsRecorder::~ShortcutsRecorder() { *alive_ = false; }

void ShortcutsRecorder::toggleRecording() { isRecording() ? endRecording() : beginRecording(); }

void ShortcutsRecorder::beginRecording() {
    // Read once at the start: a press is compared with the shortcut that was bound when the
    // recording began.
    auto current = shortcut_.get();
    recording_.begin([this, current](const std::shared_ptr<NSEvent>& event) { return handleKeyDown(event, current); });
    updateAppearance();
}

void ShortcutsRecorder::endRecording() { recording_.end(); }

void ShortcutsRecorder::reload() { updateAppearance(); }

void ShortcutsRecorder::hideEvent(QHideEvent* event) {
    // Without this, the handler would keep catching keys for a hidden control.
    NSView::hideEvent(event);
    endRecording();
}

void ShortcutsRecorder::updateAppearance() {
    auto shortcut = shortcut_.get();
    if (isRecording()) {
        button_->show(QString::fromStdString(localizedShortcutText("Press Shortcut")), false, true, false);
    } else if (!shortcut) {
        button_->show(QString::fromStdString(localizedShortcutText("Record Shortcut")), false, false, false);
    } else {
        button_->show(QString::fromStdString(shortcut->description()), true, false, true);
    }
}

// The binding is written first, because updateAppearance reads it back and the callback may do so
// too.
void ShortcutsRecorder::setShortcut(const std::optional<Shortcut>& shortcut) {
    shortcut_.set(shortcut);
    updateAppearance();
    if (onChange_) {
        onChange_(shortcut);
    }
}

void ShortcutsRecorder::warn(const std::string& message) { presentShortcutWarning(*this, message); }

// Returning the event lets it travel on; returning null swallows it. The order of the tests
// matters: editing keys come first, then the modifier requirement, then the conflicts. A beep
// leaves the recording running for another try, while the other outcomes end it.
std::shared_ptr<NSEvent> ShortcutsRecorder::handleKeyDown(const std::shared_ptr<NSEvent>& event,
                                                          const std::optional<Shortcut>& current) {
    auto flags = event->modifierFlags();
    bool plain = (flags & recorderModifierMask) == 0;
    auto special = NSEventSpecialKeyOf(*event);
    if (plain && special == NSEventSpecialKey::tab) {
        endRecording();
        return event; // on to the focus chain
    }
    // Deletes the shortcut. With a modifier held, the same keys fall through and can be recorded.
    if (plain && (special == NSEventSpecialKey::deleteKey || special == NSEventSpecialKey::deleteForward ||
                  special == NSEventSpecialKey::backspace)) {
        endRecording();
        setShortcut(std::nullopt);
        return nullptr;
    }
    if (plain && event->keyCode() == NSKeyCode::escape) {
        endRecording();
        return nullptr;
    }
    // A bare K would be lost for typing, so it beeps; a bare F5 gets past this test.
    if ((flags & recorderCommandKeysMask) == 0 && !isRecorderFunctionKey(special)) {
        NSSound::beep();
        return nullptr;
    }
    auto candidate = Shortcut::fromKeyEvent(*event);
    if (!candidate) {
        NSSound::beep();
        return nullptr;
    }
    // Placed before the checks, so pressing the current shortcut again neither warns nor calls
    // back.
    if (candidate == current) {
        endRecording();
        return nullptr;
    }
    if (validateMainMenuConflicts_) {
        if (auto item = candidate->conflictingMainMenuItem()) {
            endRecording();
            warn(menuItemConflictMessage(item->title()));
            return nullptr;
        }
    }
    // Plain F12 skips the system check, but it still goes through the stored names and the
    // caller's rule below.
    if (validateSystemConflicts_ && !(candidate->carbonKeyCode == recorderF12KeyCode && candidate->carbonModifiers == 0)) {
        for (const auto& reserved : systemHotKeyShortcuts()) {
            if (reserved == *candidate) {
                // Kept aside because the sheet answers later, after this method has returned.
                pendingShortcut_ = candidate;
                endRecording();
                // The view may be gone by the time the answer comes. alive_ is its sole strong
                // reference, so the weak one expires with the view and the bare this is then left
                // untouched.
                std::weak_ptr<bool> alive = alive_;
                presentSystemShortcutConflict(*this, [this, alive](bool useAnyway) {
                    if (!alive.expired()) {
                        answerSystemConflict(useAnyway);
                    }
                });
                return nullptr;
            }
        }
    }
    endRecording();
    if (auto message = storedOrRuleConflict(*candidate)) {
        warn(*message);
        return nullptr;
    }
    setShortcut(candidate);
    return nullptr;
}

// The first refusal wins, so the caller's rule is not asked about a shortcut that another name
// already has. A recorder without a name excludes nothing from the search.
std::optional<std::string> ShortcutsRecorder::storedOrRuleConflict(const Shortcut& candidate) const {
    if (validateStoredShortcutConflicts_) {
        std::optional<std::string> excluding = name_ ? std::optional(name_->rawValue) : std::nullopt;
        if (auto other = conflictingName(candidate.carbonKeyCode, candidate.carbonModifiers, excluding)) {
            return storedNameConflictMessage(*other);
        }
    }
    if (customConflictMessage_) {
        return customConflictMessage_(candidate);
    }
    return std::nullopt;
}

void ShortcutsRecorder::answerSystemConflict(bool useAnyway) {
    // Emptied before anything else, so one answer uses the shortcut up, and a "no" leaves nothing
    // pending.
    auto pending = std::exchange(pendingShortcut_, std::nullopt);
    if (!useAnyway || !pending) {
        return;
    }
    // "Use Anyway" waives only the system's claim: another name or the caller's rule still refuses it.
    if (auto message = storedOrRuleConflict(*pending)) {
        warn(*message);
        return;
    }
    setShortcut(pending);
}

} // namespace KeyboardShortcuts
