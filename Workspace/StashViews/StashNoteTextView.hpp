#pragma once

#include "Platform/SwiftUI/Binding.hpp"

#include <QPlainTextEdit>

#include <functional>
#include <memory>
#include <string>

namespace Workspace {

// The stash note's multi-line plain-text field. While empty it draws its placeholder where the first typed
// character would start. Return and keypad Enter submit (Shift breaks the line), Escape cancels; none of the three
// ever leaves the field, so a panel's own Escape handling never sees them from here.
class StashNoteTextView final : public QPlainTextEdit {
public:
    static constexpr double fontSize = 13;
    // The text container's inset (width, height) and its line fragment padding.
    static constexpr double insetWidth = 0;
    static constexpr double insetHeight = 2;
    static constexpr double lineFragmentPadding = 2;

    explicit StashNoteTextView(QWidget* parent = nullptr);

    const std::string& placeholderString() const { return placeholderString_; }
    void setPlaceholderString(std::string placeholder);
    std::function<void()> onSubmit;
    std::function<void()> onCancel;

    std::string string() const { return toPlainText().toStdString(); }
    // Where the placeholder is drawn, in the viewport's coordinates.
    QRectF placeholderRect() const;
    // Whether the last paint drew the placeholder.
    bool drewPlaceholder() const { return drewPlaceholder_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::string placeholderString_;
    bool drewPlaceholder_ = false;
};

// The note input of the stash panels: one `StashNoteTextView` kept in step with a text binding. Every edit is
// written through the binding; an update with a new value replaces the text, one with the same value leaves the
// caret and selection alone. The callbacks run are always those of the latest update.
class StashMultilineNoteInput final : public QWidget {
public:
    // What the input is made from; `update` takes a new one.
    struct Parent {
        SwiftUI::Binding<std::string> text;
        std::string placeholder;
        std::function<void()> onSubmit;
        std::function<void()> onCancel;
    };

    explicit StashMultilineNoteInput(Parent parent, QWidget* container = nullptr);

    // The bridge's update: the new parent's placeholder, callbacks and (when it differs) text.
    void updateInput(Parent parent);
    StashNoteTextView* textView() const { return textView_; }

private:
    // The text view's delegate: copies each change into the binding and redraws for the placeholder.
    void textDidChange();

    std::shared_ptr<Parent> parent_;
    StashNoteTextView* textView_ = nullptr;
};

} // namespace Workspace
