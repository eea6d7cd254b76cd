/*
 * Lets the user edit a named shortcut in two halves: toggles for the modifiers, a button for the
 * key. Both halves meet in store, which writes the registry, the cached shortcut_ and the caller's
 * callback; before that, warnOfConflict can refuse the combination. selected_ may be empty while
 * shortcut_ is set, which is how a disabled name looks, and effectiveModifiers then falls back to
 * the shortcut's own modifiers. Changes made elsewhere arrive through the observer and reload, and
 * updateAppearance redraws everything from selected_, shortcut_ and the recording state.
 */
#include "KeyboardShortcuts/Views/ShortcutsModifierRecorder.hpp"

#include "KeyboardShortcuts/Registry/ShortcutRegistry.hpp"
#include "KeyboardShortcuts/Views/ShortcutViewTexts.hpp"
#include "Platform/AppKit/NSKeyCodes.hpp"
#include "Platform/AppKit/NSSound.hpp"

#include <QHBoxLayout>

namespace KeyboardShortcuts {

namespace {

// Limits which flags of a stored shortcut count as its modifiers when no toggle is on.
constexpr NSEventModifierFlags modifierRecorderFlagsMask = 0x9e0000;

std::vector<ModifierOption> modifierOptionOrder() {
    return std::vector<ModifierOption>(allModifierOptions.begin(), allModifierOptions.end());
}

NSEventModifierFlags modifierFlagsOfSelection(const std::vector<ModifierOption>& selection) {
    NSEventModifierFlags flags = 0;
    for (auto option : selection) {
        flags |= eventModifierFlag(option);
    }
    return flags;
}

} // namespace

// The limit is at least 1, so 0 does not mean "no limit" here. recording_ and observer_ get
// callbacks that use the row, the key button and the toggles, so they are declared after them. The
// store is not read yet: shortcut_ stays empty until the first show or an announced change.
ShortcutsModifierRecorder::ShortcutsModifierRecorder(Name name, int maxSelectedModifiers, OnChange onChange,
                                                     QWidget* parent)
    : NSView(parent), name_(std::move(name)), limit_(static_cast<std::size_t>(std::max(maxSelectedModifiers, 1))),
      onChange_(std::move(onChange)), toggleRow_(new ModifierToggleRow(this)),
      keyButton_(new ShortcutKeyButton(QSize(80, 24), this)), recording_(*this, [this] { updateAppearance(); }),
      observer_(observeShortcutChanges(name_, [this] { reload(); })) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(toggleRow_, 0, Qt::AlignVCenter);
    row->addWidget(keyButton_, 0, Qt::AlignVCenter);
    row->addStretch();
    for (auto option : allModifierOptions) {
        auto* button = toggleRow_->addToggle(QString::fromStdString(symbol(option)),
                                             QString::fromStdString(KeyboardShortcuts::name(option)));
        toggles_[option] = button;
        QObject::connect(button, &QAbstractButton::clicked, button, [this, option] { toggle(option); });
    }
    QObject::connect(keyButton_, &QAbstractButton::clicked, keyButton_, [this] { toggleRecording(); });
    QObject::connect(keyButton_->clearButton(), &QAbstractButton::clicked, keyButton_, [this] { clear(); });
    updateAppearance();
}

// The observer's callback holds a bare this, so it has to be removed before the view goes.
ShortcutsModifierRecorder::~ShortcutsModifierRecorder() {
    Foundation::NotificationCenter::defaultCenter().removeObserver(observer_);
}

double ShortcutsModifierRecorder::toggleRowOpacity() const { return toggleRow_->drawingOpacity(); }

double ShortcutsModifierRecorder::keyButtonOpacity() const { return keyButton_->drawingOpacity(); }

void ShortcutsModifierRecorder::showEvent(QShowEvent* event) {
    NSView::showEvent(event);
    reload();
}

// A recording left running would go on swallowing keys for a view nobody sees.
void ShortcutsModifierRecorder::hideEvent(QHideEvent* event) {
    NSView::hideEvent(event);
    endRecording();
}

void ShortcutsModifierRecorder::reload() {
    shortcut_ = storedShortcut(name_);
    // A disabled name gets no toggles but keeps shortcut_, so its key is still shown and its
    // modifiers remain available to effectiveModifiers.
    if (!shortcut_ || isDisabled(name_)) {
        selected_.clear();
    } else {
        auto modifiers = shortcut_->modifiers();
        selected_ = orderedSelection(
            modifierOptionOrder(), [modifiers](ModifierOption option) { return (modifiers & eventModifierFlag(option)) != 0; },
            limit_);
    }
    updateAppearance();
}

// With command-K stored but disabled, no toggle is on and this gives command, so a newly recorded
// J becomes command-J. Zero means there is nothing to combine a key with.
NSEventModifierFlags ShortcutsModifierRecorder::effectiveModifiers() const {
    if (!selected_.empty()) {
        return modifierFlagsOfSelection(selected_);
    }
    return shortcut_ ? shortcut_->modifiers() & modifierRecorderFlagsMask : 0;
}

void ShortcutsModifierRecorder::toggle(ModifierOption option) {
    // The change is made on a copy, so that applyModifiers can return to the old selection after a
    // conflict.
    auto next = selected_;
    toggleOrderedSelection(next, option, limit_);
    applyModifiers(selected_, next);
}

void ShortcutsModifierRecorder::applyModifiers(const std::vector<ModifierOption>& previous,
                                               const std::vector<ModifierOption>& next) {
    // Three cases: no modifiers left disables the name without touching its shortcut; modifiers
    // without a shortcut just enable the name; otherwise the old key with the new modifiers is
    // checked and stored. The callback runs in the last case alone, through store, as the shortcut
    // itself stays the same in the others.
    if (next.empty()) {
        selected_.clear();
        KeyboardShortcuts::setDisabled(true, name_);
    } else if (!shortcut_) {
        selected_ = next;
        KeyboardShortcuts::setDisabled(false, name_);
    } else {
        auto candidate = Shortcut::make(shortcut_->key(), modifierFlagsOfSelection(next));
        if (warnOfConflict(candidate)) {
            selected_ = previous;
        } else {
            selected_ = next;
            store(candidate, false);
        }
    }
    // Needed after a refusal too: Qt has already flipped the clicked button's check mark, and this
    // sets it back from selected_.
    updateAppearance();
}

bool ShortcutsModifierRecorder::warnOfConflict(const Shortcut& candidate) {
    // The name's own entry is left out of the search, or it would conflict with itself.
    auto other = conflictingName(candidate.carbonKeyCode, candidate.carbonModifiers, name_.rawValue);
    if (!other) {
        return false;
    }
    presentShortcutWarning(*this, storedNameConflictMessage(*other));
    return true;
}

void ShortcutsModifierRecorder::toggleRecording() { isRecording() ? endRecording() : beginRecording(); }

void ShortcutsModifierRecorder::beginRecording() {
    // The handler gets a copy of this state, so the key is judged by what held when the recording
    // began.
    RecordingStart start{effectiveModifiers(), shortcut_, selected_.empty()};
    if (start.modifiers == 0) {
        NSSound::beep();
        return;
    }
    recording_.begin([this, start](const std::shared_ptr<NSEvent>& event) { return handleKeyDown(event, start); });
    updateAppearance();
}

void ShortcutsModifierRecorder::endRecording() { recording_.end(); }

// Takes a single key press: whether it is stored, refused, unchanged or Escape, the recording
// ends, and the null result keeps the key from going any further.
std::shared_ptr<NSEvent> ShortcutsModifierRecorder::handleKeyDown(const std::shared_ptr<NSEvent>& event,
                                                                  const RecordingStart& start) {
    if (event->keyCode() != NSKeyCode::escape) {
        // The keys held now do not count: the toggles give the modifiers.
        auto candidate = Shortcut::make(Key{event->keyCode()}, start.modifiers);
        // Recording the same combination again stores nothing and does not call the callback.
        if (candidate != start.shortcut && !warnOfConflict(candidate)) {
            // A name that had no toggles on stays disabled with its new key.
            store(candidate, start.selectionWasEmpty);
        }
    }
    endRecording();
    return nullptr;
}

// Removes the shortcut and sets the disabled state from the toggles: disabled if none is on,
// enabled otherwise. The callback gets an empty value.
void ShortcutsModifierRecorder::clear() {
    KeyboardShortcuts::setDisabled(selected_.empty(), name_);
    assignShortcut(std::nullopt, name_);
    shortcut_.reset();
    updateAppearance();
    if (onChange_) {
        onChange_(std::nullopt);
    }
}

// shortcut_ and the registry are written before the callback runs, so a callback that asks for the
// shortcut sees the new one.
void ShortcutsModifierRecorder::store(const Shortcut& shortcut, bool disabled) {
    KeyboardShortcuts::setDisabled(disabled, name_);
    storeShortcut(shortcut, name_);
    shortcut_ = shortcut;
    updateAppearance();
    if (onChange_) {
        onChange_(shortcut);
    }
}

void ShortcutsModifierRecorder::updateAppearance() {
    bool recording = isRecording();
    for (const auto& [option, toggle] : toggles_) {
        toggle->setChecked(std::find(selected_.begin(), selected_.end(), option) != selected_.end());
        // The modifiers were fixed when the recording began, so the toggles are locked until it
        // ends.
        toggle->setEnabled(!recording);
    }
    toggleRow_->setDrawingOpacity(recording ? 0.75 : 1.0);
    if (recording) {
        keyButton_->show(QString::fromStdString(localizedShortcutText("Press Key")), false, true, false);
    } else if (!shortcut_) {
        keyButton_->show(QString::fromStdString(localizedShortcutText("Record Key")), false, false, false);
    } else {
        // Modifiers are set to 0 here so that the text names the key alone; the toggles beside it
        // show the rest.
        keyButton_->show(QString::fromStdString(Shortcut{shortcut_->carbonKeyCode, 0}.description()),
                         !selected_.empty(), false, true, true);
    }
    // While recording, the button must stay enabled so that a click can end it. Otherwise it needs
    // modifiers to work with, the same condition under which beginRecording would beep.
    bool usable = recording || effectiveModifiers() != 0;
    keyButton_->setEnabled(usable);
    keyButton_->setDrawingOpacity(usable ? 1.0 : 0.65);
}

} // namespace KeyboardShortcuts
