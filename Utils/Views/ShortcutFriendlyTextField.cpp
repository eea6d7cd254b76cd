/*
 * Connects a single-line text field to a text binding and a focus binding. The host widget makes a
 * coordinator and a field from a representable value, then passes each later value through
 * updateNSView, while typing and focus changes travel back through the coordinator. The
 * coordinator's `focused` holds the focus state last seen or requested, and an update touches
 * focus only when the binding disagrees with it. Focus readings and requests to gain focus run a
 * turn later on the main queue through weak references, so they do nothing once the field or
 * coordinator is gone.
 */
#include "Utils/Views/ShortcutFriendlyTextField.hpp"

#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"

#include <QResizeEvent>

#include <cctype>
#include <cmath>

namespace Utils {

// MARK: - ShortcutFriendlyTextField

void ShortcutFriendlyTextField::mouseDown(QMouseEvent* event) {
    // Runs before the base class handles the click, because the callback set in makeNSView lifts
    // the focus refusal that would otherwise still be in force.
    if (onMouseDown_) {
        onMouseDown_();
    }
    NSTextField::mouseDown(event);
}

bool ShortcutFriendlyTextField::becomeFirstResponder() {
    if (refusesFirstResponder() || !NSTextField::becomeFirstResponder()) {
        return false;
    }
    if (onBecomeFirstResponder_) {
        onBecomeFirstResponder_();
    }
    return true;
}

// Handles Command shortcuts only while the window's first responder is a text view; other events
// go to the base class.
bool ShortcutFriendlyTextField::performKeyEquivalent(const NSEvent& event) {
    auto flags = event.modifierFlags();
    auto window = nsWindow();
    auto* textView = window ? dynamic_cast<NSTextView*>(NSWindowFirstResponder(*window)) : nullptr;
    // The length test also guards the [0] below against an empty string.
    if (!(flags & NSEventModifierFlagCommand) || !textView || event.charactersIgnoringModifiers().size() != 1) {
        return NSTextField::performKeyEquivalent(event);
    }
    // Lowercasing lets Command-Shift-Z, which can arrive as 'Z', reach the 'z' case, where the
    // Shift flag picks redo. The unsigned char cast keeps tolower defined for negative char
    // values.
    char key = static_cast<char>(std::tolower(static_cast<unsigned char>(event.charactersIgnoringModifiers()[0])));
    // Sent to the field editor itself, or (undo and redo) along the responder chain.
    switch (key) {
    case 'a': return textView->performResponderAction("selectAll:");
    case 'c': return textView->performResponderAction("copy:");
    case 'v': return textView->performResponderAction("paste:");
    case 'x': return textView->performResponderAction("cut:");
    case 'z': return NSApplication::shared().sendAction((flags & NSEventModifierFlagShift) ? "redo:" : "undo:");
    default: return NSTextField::performKeyEquivalent(event);
    }
}

// MARK: - The representable

using Representable = ShortcutFriendlyTextFieldRepresentable;

Representable::ShortcutFriendlyTextFieldRepresentable(SwiftUI::Binding<std::string> text, SwiftUI::Binding<bool> focus,
                                                      bool fillsAvailableWidth,
                                                      std::function<void(ShortcutFriendlyTextField&)> configure)
    : text(std::move(text)), focus(std::move(focus)), fillsAvailableWidth(fillsAvailableWidth),
      configure(std::move(configure)) {}

// Returns a changed copy and leaves this value alone, so calls can be chained.
Representable Representable::withSubmitAction(std::function<void()> action) const {
    auto copy = *this;
    copy.submitAction = std::move(action);
    return copy;
}

Representable Representable::withCancelAction(std::function<void()> action) const {
    auto copy = *this;
    copy.onCancel = std::move(action);
    return copy;
}

Representable::Coordinator::Coordinator(Representable parent) : parent(std::move(parent)) {}

// Queued so the responder change that triggered it can finish before the editor and first
// responder are read.
void Representable::Coordinator::syncFocusState() {
    Foundation::DispatchQueue::main().async([weak = weak_from_this()] {
        auto coordinator = weak.lock();
        if (!coordinator || !coordinator->textField) {
            return;
        }
        auto* field = coordinator->textField.data();
        auto window = field->nsWindow();
        bool isFocused = field->currentEditor() && window && NSWindowFirstResponder(*window) == field->currentEditor();
        // Stored before the binding is written, so an update caused by that write finds both equal
        // and does not move focus again.
        coordinator->focused = isFocused;
        if (coordinator->parent.focus.get() != isFocused) {
            coordinator->parent.focus.set(isFocused);
        }
    });
}

void Representable::Coordinator::textDidChange(NSTextField& field) {
    parent.text.set(field.stringValue().toStdString());
    field.invalidateIntrinsicContentSize();
}

void Representable::Coordinator::editingDidEnd() { syncFocusState(); }

// Returning true marks the command as handled. Return and Escape both give up focus first, then
// run their action, and count as handled even when no action is set.
bool Representable::Coordinator::handleCommand(NSTextField& field, NSTextView& textView, const std::string& selector) {
    if (textView.hasMarkedText()) {
        return false; // the input method's key
    }
    if (selector == "insertNewline:" || selector == "cancelOperation:") {
        if (auto window = field.nsWindow()) {
            NSWindowMakeFirstResponder(*window, nullptr);
        }
        const auto& action = selector == "insertNewline:" ? parent.submitAction : parent.onCancel;
        if (action) {
            action();
        }
        return true;
    }
    return false;
}

std::shared_ptr<Representable::Coordinator> Representable::makeCoordinator() const {
    return std::make_shared<Coordinator>(*this);
}

// The coordinator must already be owned by a shared_ptr, since shared_from_this is called on it.
// The returned field has no parent yet; the host gives it one.
ShortcutFriendlyTextField* Representable::makeNSView(Coordinator& coordinator) const {
    auto* field = new ShortcutFriendlyTextField();
    field->setBordered(false);
    field->setBezeled(false);
    field->setFocusRingType(1);
    field->setDrawsBackground(false);
    field->setDelegate(&coordinator);
    field->setMaximumNumberOfLines(1);
    QPointer<ShortcutFriendlyTextField> weakField(field);
    field->setOnMouseDown([weakField] {
        if (weakField) {
            weakField->setRefusesFirstResponder(false);
        }
    });
    std::weak_ptr<Coordinator> weakCoordinator = coordinator.shared_from_this();
    field->setOnBecomeFirstResponder([weakCoordinator] {
        if (auto held = weakCoordinator.lock()) {
            held->syncFocusState();
        }
    });
    if (configure) {
        configure(*field);
    }
    // Set after `configure`, so the focus binding has the last word on whether the new field
    // refuses focus.
    field->setRefusesFirstResponder(!focus.get());
    coordinator.textField = field;
    return field;
}

void Representable::updateNSView(NSTextField& view, Coordinator& coordinator) const {
    // Replaced first, so delegate callbacks and queued blocks use the newest bindings and actions.
    coordinator.parent = *this;
    auto* field = dynamic_cast<ShortcutFriendlyTextField*>(&view);
    if (field && configure) {
        configure(*field);
    }
    bool wantsFocus = focus.get();
    // On the first update `focused` is empty, so the binding is applied whatever its value.
    if (!coordinator.focused || *coordinator.focused != wantsFocus) {
        if (wantsFocus) {
            view.setRefusesFirstResponder(false);
            // A turn later, and only if still wanted and in a window.
            Foundation::DispatchQueue::main().async(
                [weakField = QPointer<NSTextField>(&view), weakCoordinator = coordinator.weak_from_this()] {
                    auto held = weakCoordinator.lock();
                    if (!weakField || !held || !held->parent.focus.get()) {
                        return;
                    }
                    if (auto window = weakField->nsWindow()) {
                        NSWindowMakeFirstResponder(*window, weakField);
                    }
                });
        } else if (view.currentEditor()) {
            if (auto window = view.nsWindow()) {
                NSWindowMakeFirstResponder(*window, nullptr);
            }
        }
        // Recorded while a request may still be queued, so further updates with the same wish do
        // not queue another.
        coordinator.focused = wantsFocus;
    }
    auto wanted = QString::fromStdString(text.get());
    // After typing, the binding usually matches the field already; returning here leaves the caret
    // where the user put it.
    if (view.stringValue() == wanted) {
        return;
    }
    auto* editor = view.currentEditor();
    // Text still being composed by an input method is not overwritten.
    if (!(editor && editor->hasMarkedText())) {
        view.setStringValue(wanted);
        view.invalidateIntrinsicContentSize();
    }
    if (editor) {
        editor->setSelectedRange(static_cast<int>(editor->string().size()), 0);
    }
}

// Rounds the cell size up, then limits only the width. A cell of 80.2 by 16.5 gives 81 by 17; a
// proposal of 50 makes it 50 wide, and one of 200 leaves 81 unless fillsAvailableWidth stretches
// it to 200. A negative proposal counts as 0, and an infinite one is ignored.
std::optional<CGSize> Representable::sizeThatFits(std::optional<double> proposedWidth, const NSTextField* field) const {
    if (!field) {
        return std::nullopt;
    }
    auto cell = field->cellSize();
    double width = std::ceil(cell.width()), height = std::ceil(cell.height());
    if (proposedWidth && std::isfinite(*proposedWidth)) {
        double limit = std::max(0.0, *proposedWidth);
        if (fillsAvailableWidth || width > limit) {
            width = limit;
        }
    }
    return CGSizeMake(width, height);
}

// MARK: - Host

ShortcutFriendlyTextFieldHost::ShortcutFriendlyTextFieldHost(Representable value, QWidget* parent) : QWidget(parent) {
    coordinator_ = value.makeCoordinator();
    field_ = value.makeNSView(*coordinator_);
    field_->setParent(this);
    field_->setGeometry(rect());
    field_->show();
    // makeNSView does not set the text, so this first update fills it in and applies the initial
    // focus.
    value.updateNSView(*field_, *coordinator_);
}

void ShortcutFriendlyTextFieldHost::update(Representable value) {
    if (field_) {
        value.updateNSView(*field_, *coordinator_);
        // Tells the enclosing layout to ask for sizeHint again, as the new value may change the
        // size.
        updateGeometry();
    }
}

QSize ShortcutFriendlyTextFieldHost::sizeHint() const {
    // With no proposed width the result is the cell's own size, so fillsAvailableWidth has no
    // effect here.
    auto size = coordinator_->parent.sizeThatFits(std::nullopt, field_);
    return size ? QSize(static_cast<int>(size->width), static_cast<int>(size->height)) : QWidget::sizeHint();
}

void ShortcutFriendlyTextFieldHost::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (field_) {
        field_->setGeometry(rect());
    }
}

} // namespace Utils
