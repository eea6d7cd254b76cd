#pragma once

#include "Platform/AppKit/Views/NSTextField.hpp"
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/Foundation/Objects/NSObject.hpp"
#include "Platform/SwiftUI/Binding.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Utils {

// A text field that handles the editing shortcuts itself (Command-A, C, V, X, Z, Shift-Command-Z, whatever other
// modifiers are held) and refuses first responder while its cell says so.
class ShortcutFriendlyTextField : public NSTextField {
public:
    explicit ShortcutFriendlyTextField(QWidget* parent = nullptr) : NSTextField(parent) {}

    void setOnMouseDown(std::function<void()> action) { onMouseDown_ = std::move(action); }
    void setOnBecomeFirstResponder(std::function<void()> action) { onBecomeFirstResponder_ = std::move(action); }

    void mouseDown(QMouseEvent* event) override;
    bool becomeFirstResponder() override;
    bool performKeyEquivalent(const NSEvent& event) override;

private:
    std::function<void()> onMouseDown_;
    std::function<void()> onBecomeFirstResponder_;
};

// The declarative text field: text and focus bound both ways, Return and Escape ending editing with a submit or
// cancel action. `ShortcutFriendlyTextFieldHost` plays the framework's part (make, update, size).
struct ShortcutFriendlyTextFieldRepresentable {
    SwiftUI::Binding<std::string> text;
    SwiftUI::Binding<bool> focus;
    std::function<void()> submitAction;
    std::function<void()> onCancel;
    bool fillsAvailableWidth = false;
    std::function<void(ShortcutFriendlyTextField&)> configure;

    ShortcutFriendlyTextFieldRepresentable(SwiftUI::Binding<std::string> text, SwiftUI::Binding<bool> focus,
                                           bool fillsAvailableWidth,
                                           std::function<void(ShortcutFriendlyTextField&)> configure);
    ShortcutFriendlyTextFieldRepresentable withSubmitAction(std::function<void()> action) const;
    ShortcutFriendlyTextFieldRepresentable withCancelAction(std::function<void()> action) const;

    // The field's delegate (below).
    class Coordinator;

    std::shared_ptr<Coordinator> makeCoordinator() const;
    ShortcutFriendlyTextField* makeNSView(Coordinator& coordinator) const;
    void updateNSView(NSTextField& view, Coordinator& coordinator) const;
    // The width offered (none: unspecified); no answer without a field.
    std::optional<CGSize> sizeThatFits(std::optional<double> proposedWidth, const NSTextField* field) const;
};

// The field's delegate: it keeps the latest value and the focus last seen.
class ShortcutFriendlyTextFieldRepresentable::Coordinator final : public NSObject,
                                                                  public NSTextFieldDelegate,
                                                                  public std::enable_shared_from_this<Coordinator> {
public:
    explicit Coordinator(ShortcutFriendlyTextFieldRepresentable parent);

    ShortcutFriendlyTextFieldRepresentable parent;
    std::optional<bool> focused;
    QPointer<NSTextField> textField;

    // A turn later: whether the field has the keys, into `focused` and the binding.
    void syncFocusState();
    void textDidChange(NSTextField& field);
    void editingDidEnd();
    bool handleCommand(NSTextField& field, NSTextView& textView, const std::string& selector);

    void controlTextDidChange(NSTextField& field) override { textDidChange(field); }
    void controlTextDidEndEditing(NSTextField&) override { syncFocusState(); }
    bool doCommandBySelector(NSTextField& field, NSTextView& textView, const std::string& selector) override {
        return handleCommand(field, textView, selector);
    }
};

// Hosts one representable: makes the coordinator and the field, updates them on every `update`.
class ShortcutFriendlyTextFieldHost final : public QWidget {
public:
    explicit ShortcutFriendlyTextFieldHost(ShortcutFriendlyTextFieldRepresentable value, QWidget* parent = nullptr);

    void update(ShortcutFriendlyTextFieldRepresentable value);
    ShortcutFriendlyTextField* field() const { return field_; }
    const std::shared_ptr<ShortcutFriendlyTextFieldRepresentable::Coordinator>& coordinator() const {
        return coordinator_;
    }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::shared_ptr<ShortcutFriendlyTextFieldRepresentable::Coordinator> coordinator_;
    QPointer<ShortcutFriendlyTextField> field_;
};

} // namespace Utils
