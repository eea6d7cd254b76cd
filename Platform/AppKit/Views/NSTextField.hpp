#pragma once

#include "Platform/AppKit/NSEvent.hpp"
#include "Platform/AppKit/Views/NSView.hpp"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class NSTextField;
class NSWindow;

// The field editor: the text view that edits a text field while it has the keys. Its text, selection and marked
// text (text an input method is composing, which tests start with `setMarkedText`) are in UTF-16 units. Return,
// Escape and the like become commands ("insertNewline:", "cancelOperation:") offered to the field first. It
// answers the editing actions (select all, copy, cut, paste through the general pasteboard, undo and redo of its
// own edits).
class NSTextView : public NSView {
public:
    explicit NSTextView(NSTextField& field, QWidget* parent = nullptr);

    const QString& string() const { return text_; }
    void setString(const QString& text);
    // Location and length.
    std::pair<int, int> selectedRange() const { return {selectionStart_, selectionLength_}; }
    void setSelectedRange(int location, int length);
    bool hasMarkedText() const { return !marked_.isEmpty(); }
    const QString& markedText() const { return marked_; }
    // An input method composing: the marked text replaces the selection until it is committed.
    void setMarkedText(const QString& text);
    void unmarkText();
    void insertText(const QString& text);
    // A command the key bindings asked for: offered to the field's delegate, then done here.
    void doCommandBySelector(const std::string& selector);

    bool performResponderAction(const std::string& selectorName) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void replaceSelection(const QString& text, bool recordUndo = true);
    void textChanged();

    NSTextField& field_;
    QString text_;
    int selectionStart_ = 0;
    int selectionLength_ = 0;
    QString marked_;
    std::vector<QString> undoStack_;
    std::vector<QString> redoStack_;
};

// What a text field tells its delegate.
class NSTextFieldDelegate {
public:
    virtual ~NSTextFieldDelegate() = default;
    virtual void controlTextDidChange(NSTextField& field) { (void)field; }
    virtual void controlTextDidEndEditing(NSTextField& field) { (void)field; }
    // `control:textShouldEndEditing:`: false keeps the field editing (and the first responder), say while what was
    // typed is not valid.
    virtual bool controlTextShouldEndEditing(NSTextField& field) {
        (void)field;
        return true;
    }
    // True when the delegate handled the command.
    virtual bool doCommandBySelector(NSTextField& field, NSTextView& textView, const std::string& selector) {
        (void)field, (void)textView, (void)selector;
        return false;
    }
};

// A single-line text field. It edits through a field editor it puts over itself when it becomes first responder
// (a click does that unless its cell refuses first responder). Key equivalents reach it through
// `performKeyEquivalent` before the window's own handling.
class NSTextField : public NSView {
public:
    explicit NSTextField(QWidget* parent = nullptr);
    ~NSTextField() override;

    QString stringValue() const { return text_; }
    void setStringValue(const QString& text);
    QString placeholderString() const { return placeholder_; }
    void setPlaceholderString(const QString& text) { placeholder_ = text; update(); }
    bool isBordered() const { return bordered_; }
    void setBordered(bool bordered) { bordered_ = bordered; update(); }
    bool isBezeled() const { return bezeled_; }
    void setBezeled(bool bezeled) { bezeled_ = bezeled; update(); }
    bool drawsBackground() const { return drawsBackground_; }
    void setDrawsBackground(bool draws) { drawsBackground_ = draws; update(); }
    // 0 default, 1 none, 2 exterior.
    int focusRingType() const { return focusRingType_; }
    void setFocusRingType(int type) { focusRingType_ = type; }
    int maximumNumberOfLines() const { return maximumNumberOfLines_; }
    void setMaximumNumberOfLines(int lines) { maximumNumberOfLines_ = lines; }
    NSTextFieldDelegate* delegate() const { return delegate_; }
    void setDelegate(NSTextFieldDelegate* delegate) { delegate_ = delegate; }

    // The cell's flag: while set, the field does not become first responder.
    bool refusesFirstResponder() const { return refusesFirstResponder_; }
    void setRefusesFirstResponder(bool refuses) { refusesFirstResponder_ = refuses; }
    // The size the cell needs for its text.
    QSizeF cellSize() const;
    void invalidateIntrinsicContentSize() { updateGeometry(); }
    QSizeF intrinsicContentSize() const override { return cellSize(); }

    // The field editor while the field is being edited, else null.
    NSTextView* currentEditor() const { return editor_; }
    // Starts editing (the field editor takes the keys); false when refused.
    virtual bool becomeFirstResponder();
    virtual void mouseDown(QMouseEvent* event);
    bool performKeyEquivalent(const NSEvent& event) override;

    // The field editor's side.
    void editorTextDidChange();
    // Whether editing may end now: the delegate's answer, yes without a delegate.
    bool textShouldEndEditing();
    void endEditing();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString text_;
    QString placeholder_;
    bool bordered_ = true;
    bool bezeled_ = true;
    bool drawsBackground_ = true;
    int focusRingType_ = 0;
    int maximumNumberOfLines_ = 0;
    bool refusesFirstResponder_ = false;
    NSTextFieldDelegate* delegate_ = nullptr;
    QPointer<NSTextView> editor_;
};

// The window's first responder: the widget with the keys in its content (null when none).
QWidget* NSWindowFirstResponder(const NSWindow& window);
// Makes `responder` the first responder (null: none, which ends any editing); false when it refused.
bool NSWindowMakeFirstResponder(NSWindow& window, QWidget* responder);
