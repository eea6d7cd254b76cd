/*
 * Ties a ShortcutsRecorder to one name in the registry. The two share a heap-held optional: load
 * fills it from the registry and has the recorder redraw, while the recorder writes a pick into it
 * and then calls back, which stores the pick under the name. The registry's change notice leads to
 * load again, so edits made elsewhere show up as well.
 */
#include "KeyboardShortcuts/Views/ShortcutsNameRecorder.hpp"

#include "KeyboardShortcuts/Registry/ShortcutRegistry.hpp"
#include "Platform/Foundation/Formatting/LocalizedString.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace KeyboardShortcuts {

// shortcut_ gets its value from its default initializer and is declared before recorder_, so the
// binding has something to point to. The callback holds its own copy of the name instead of using
// this view.
ShortcutsNameRecorder::ShortcutsNameRecorder(std::optional<std::string> title, Name name,
                                             ShortcutsRecorder::OnChange onChange, QWidget* parent)
    : NSView(parent), name_(std::move(name)),
      recorder_(new ShortcutsRecorder(
          SwiftUI::Binding<std::optional<Shortcut>>::stored(shortcut_), name_, true, true, true, nullptr,
          [name = name_, onChange = std::move(onChange)](const std::optional<Shortcut>& shortcut) {
              // Stored first, so that the caller's callback already finds the new value in the
              // registry.
              assignShortcut(shortcut, name);
              if (onChange) {
                  onChange(shortcut);
              }
          })),
      observer_(observeShortcutChanges(name_, [this] { load(); })) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    if (title) {
        title_ = new QLabel(QString::fromStdString(Foundation::localizedString(*title)), this);
        row->addWidget(title_);
    }
    // The recorder was made without a parent; from here on Qt deletes it together with this view.
    recorder_->setParent(this);
    row->addWidget(recorder_);
    applyEnabledState();
}

// The observer's callback uses this, so it must not outlive the view.
ShortcutsNameRecorder::~ShortcutsNameRecorder() {
    Foundation::NotificationCenter::defaultCenter().removeObserver(observer_);
}

double ShortcutsNameRecorder::opacity() const { return opacity_; }

void ShortcutsNameRecorder::load() {
    *shortcut_ = storedShortcut(name_);
    // The recorder draws from the shared optional, so this has to follow the assignment.
    recorder_->reload();
}

void ShortcutsNameRecorder::showEvent(QShowEvent* event) {
    NSView::showEvent(event);
    load();
}

void ShortcutsNameRecorder::changeEvent(QEvent* event) {
    NSView::changeEvent(event);
    // Qt sends this event also when a parent widget is enabled or disabled, so the look follows
    // the whole window's state.
    if (event->type() == QEvent::EnabledChange) {
        applyEnabledState();
    }
}

void ShortcutsNameRecorder::applyEnabledState() {
    bool enabled = isEnabled();
    opacity_ = enabled ? 1.0 : 0.8;
    recorder_->recordButton()->setDrawingOpacity(opacity_);
    if (title_) {
        // The primary label colour, or the tertiary one while disabled, at the view's opacity.
        QPalette palette = title_->palette();
        QColor colour = enabled ? QColor(0, 0, 0, 217) : QColor(0, 0, 0, 66);
        // The two alphas multiply: disabled, 66/255 is about 0.26, and times 0.8 gives about 0.21.
        // Enabled, 217/255 stays at about 0.85.
        colour.setAlphaF(colour.alphaF() * opacity_);
        palette.setColor(QPalette::WindowText, colour);
        title_->setPalette(palette);
    }
}

} // namespace KeyboardShortcuts
