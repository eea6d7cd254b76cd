#include "Platform/AppKit/Views/NSTextField.hpp"

#include "Platform/AppKit/NSPasteboard.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/AppKit/Views/WidgetWindowContent.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

// MARK: - NSTextView (the field editor)

NSTextView::NSTextView(NSTextField& field, QWidget* parent) : NSView(parent), field_(field) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
}

void NSTextView::setString(const QString& text) {
    text_ = text;
    selectionStart_ = std::min(selectionStart_, static_cast<int>(text_.size()));
    selectionLength_ = std::min(selectionLength_, static_cast<int>(text_.size()) - selectionStart_);
    update();
}

void NSTextView::setSelectedRange(int location, int length) {
    selectionStart_ = std::clamp(location, 0, static_cast<int>(text_.size()));
    selectionLength_ = std::clamp(length, 0, static_cast<int>(text_.size()) - selectionStart_);
    update();
}

void NSTextView::setMarkedText(const QString& text) {
    marked_ = text;
    update();
}

void NSTextView::unmarkText() {
    if (marked_.isEmpty()) {
        return;
    }
    auto committed = marked_;
    marked_.clear();
    replaceSelection(committed);
}

void NSTextView::insertText(const QString& text) {
    marked_.clear();
    replaceSelection(text);
}

void NSTextView::replaceSelection(const QString& text, bool recordUndo) {
    if (recordUndo) {
        undoStack_.push_back(text_);
        redoStack_.clear();
    }
    text_.replace(selectionStart_, selectionLength_, text);
    selectionStart_ += static_cast<int>(text.size());
    selectionLength_ = 0;
    textChanged();
}

void NSTextView::textChanged() {
    update();
    field_.editorTextDidChange();
}

void NSTextView::doCommandBySelector(const std::string& selector) {
    if (auto* delegate = field_.delegate(); delegate && delegate->doCommandBySelector(field_, *this, selector)) {
        return;
    }
    if (hasMarkedText() && (selector == "insertNewline:" || selector == "cancelOperation:")) {
        // The input method takes Return (commit) and Escape (abandon).
        if (selector == "insertNewline:") {
            unmarkText();
        } else {
            setMarkedText({});
        }
        return;
    }
    if (selector == "deleteBackward:") {
        if (selectionLength_ == 0 && selectionStart_ > 0) {
            int width = selectionStart_ >= 2 && text_.at(selectionStart_ - 1).isLowSurrogate() ? 2 : 1;
            selectionStart_ -= width;
            selectionLength_ = width;
        }
        replaceSelection({});
    } else if (selector == "moveLeft:") {
        setSelectedRange(std::max(0, selectionStart_ - 1), 0);
    } else if (selector == "moveRight:") {
        setSelectedRange(selectionStart_ + selectionLength_ + (selectionLength_ == 0 ? 1 : 0), 0);
    }
}

bool NSTextView::performResponderAction(const std::string& selectorName) {
    auto& pasteboard = NSPasteboard::generalPasteboard();
    if (selectorName == "selectAll:") {
        setSelectedRange(0, static_cast<int>(text_.size()));
    } else if (selectorName == "copy:" || selectorName == "cut:") {
        pasteboard.clearContents();
        pasteboard.setString(text_.mid(selectionStart_, selectionLength_).toStdString(), NSPasteboardTypeString);
        if (selectorName == "cut:") {
            replaceSelection({});
        }
    } else if (selectorName == "paste:") {
        replaceSelection(QString::fromStdString(pasteboard.stringForType(NSPasteboardTypeString).value_or("")));
    } else if (selectorName == "undo:" || selectorName == "redo:") {
        auto& from = selectorName == "undo:" ? undoStack_ : redoStack_;
        auto& to = selectorName == "undo:" ? redoStack_ : undoStack_;
        if (from.empty()) {
            return false;
        }
        to.push_back(text_);
        text_ = from.back();
        from.pop_back();
        setSelectedRange(static_cast<int>(text_.size()), 0);
        textChanged();
    } else {
        return false;
    }
    return true;
}

void NSTextView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: doCommandBySelector("insertNewline:"); break;
    case Qt::Key_Escape: doCommandBySelector("cancelOperation:"); break;
    case Qt::Key_Backspace: doCommandBySelector("deleteBackward:"); break;
    case Qt::Key_Left: doCommandBySelector("moveLeft:"); break;
    case Qt::Key_Right: doCommandBySelector("moveRight:"); break;
    default:
        if (!event->text().isEmpty() && !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) &&
            event->text().at(0).isPrint()) {
            if (hasMarkedText()) {
                setMarkedText(marked_ + event->text());
            } else {
                insertText(event->text());
            }
            break;
        }
        event->ignore();
        return;
    }
    event->accept();
}

void NSTextView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFontMetricsF metrics(font());
    double baseline = (height() + metrics.ascent() - metrics.descent()) / 2;
    QString shown = text_;
    shown.insert(selectionStart_ + selectionLength_, marked_);
    if (selectionLength_ > 0) {
        double from = 2 + metrics.horizontalAdvance(text_.left(selectionStart_));
        double to = 2 + metrics.horizontalAdvance(text_.left(selectionStart_ + selectionLength_));
        painter.fillRect(QRectF(from, 2, to - from, height() - 4), QColor(179, 215, 255));
    }
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(QPointF(2, baseline), shown);
    if (!marked_.isEmpty()) {
        double from = 2 + metrics.horizontalAdvance(text_.left(selectionStart_ + selectionLength_));
        double to = from + metrics.horizontalAdvance(marked_);
        painter.drawLine(QPointF(from, baseline + 2), QPointF(to, baseline + 2));
    }
    if (selectionLength_ == 0 && hasFocus()) {
        double x = 2 + metrics.horizontalAdvance(text_.left(selectionStart_) + marked_);
        painter.drawLine(QPointF(x, 3), QPointF(x, height() - 3));
    }
}

void NSTextView::focusOutEvent(QFocusEvent* event) {
    NSView::focusOutEvent(event);
    // Another responder took the keys: editing ends (a popup or the window going inactive keeps it).
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason) {
        field_.endEditing();
    }
}

// MARK: - NSTextField

namespace {

// What assistive tools see of a field: an editable text field whose value is its text, not a bare group.
class NSTextFieldAccessible final : public QAccessibleWidget {
public:
    explicit NSTextFieldAccessible(NSTextField* field) : QAccessibleWidget(field, QAccessible::EditableText) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) {
            return static_cast<const NSTextField*>(widget())->stringValue();
        }
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override {
        auto state = QAccessibleWidget::state();
        state.editable = true;
        state.focusable = true;
        return state;
    }
};

QAccessibleInterface* textFieldAccessible(const QString&, QObject* object) {
    auto* field = dynamic_cast<NSTextField*>(object);
    return field ? new NSTextFieldAccessible(field) : nullptr;
}

} // namespace

NSTextField::NSTextField(QWidget* parent) : NSView(parent) {
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(textFieldAccessible);
        return true;
    }();
    (void)accessibleInstalled;
    setFocusPolicy(Qt::ClickFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

NSTextField::~NSTextField() {
    // The editor goes with the field without telling it.
    if (editor_) {
        editor_->blockSignals(true);
        delete editor_.data();
    }
}

void NSTextField::setStringValue(const QString& text) {
    text_ = text;
    if (editor_) {
        editor_->setString(text);
    }
    update();
}

QSizeF NSTextField::cellSize() const {
    QFontMetricsF metrics(font());
    double padding = bezeled_ || bordered_ ? 6 : 4;
    return QSizeF(metrics.horizontalAdvance(text_.isEmpty() ? placeholder_ : text_) + padding,
                  metrics.height() + padding - 1);
}

bool NSTextField::becomeFirstResponder() {
    if (refusesFirstResponder_) {
        return false;
    }
    if (!editor_) {
        editor_ = new NSTextView(*this, this);
        editor_->setGeometry(rect());
        editor_->setString(text_);
        editor_->setSelectedRange(0, static_cast<int>(text_.size()));
        editor_->show();
    }
    editor_->setFocus(Qt::OtherFocusReason);
    update();
    return true;
}

void NSTextField::mouseDown(QMouseEvent*) {
    if (auto window = nsWindow()) {
        NSWindowMakeFirstResponder(*window, this);
    } else {
        becomeFirstResponder();
    }
}

void NSTextField::mousePressEvent(QMouseEvent* event) {
    mouseDown(event);
    event->accept();
}

bool NSTextField::performKeyEquivalent(const NSEvent&) { return false; }

void NSTextField::editorTextDidChange() {
    if (editor_) {
        text_ = editor_->string();
    }
    if (delegate_) {
        delegate_->controlTextDidChange(*this);
    }
}

bool NSTextField::textShouldEndEditing() { return !delegate_ || delegate_->controlTextShouldEndEditing(*this); }

void NSTextField::endEditing() {
    if (!editor_) {
        return;
    }
    text_ = editor_->string();
    auto* editor = editor_.data();
    editor_ = nullptr;
    editor->hide();
    editor->deleteLater();
    update();
    if (delegate_) {
        delegate_->controlTextDidEndEditing(*this);
    }
}

void NSTextField::resizeEvent(QResizeEvent* event) {
    NSView::resizeEvent(event);
    if (editor_) {
        editor_->setGeometry(rect());
    }
}

void NSTextField::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (drawsBackground_) {
        painter.fillRect(frame, palette().color(QPalette::Base));
    }
    if (bordered_ || bezeled_) {
        painter.setPen(QColor(0, 0, 0, 70));
        painter.drawRect(frame);
    }
    if (!editor_) {
        QFontMetricsF metrics(font());
        double baseline = (height() + metrics.ascent() - metrics.descent()) / 2;
        bool placeholder = text_.isEmpty();
        QColor colour = palette().color(QPalette::Text);
        if (placeholder) {
            colour.setAlphaF(0.35f);
        }
        painter.setPen(colour);
        painter.drawText(QPointF(2, baseline), placeholder ? placeholder_ : text_);
    }
    NSView::paintEvent(event);
}

// MARK: - First responder

QWidget* NSWindowFirstResponder(const NSWindow& window) {
    auto* content = WidgetWindowContent::contentOfWindow(window);
    if (!content || !content->widget()) {
        return nullptr;
    }
    return content->widget()->focusWidget();
}

bool NSWindowMakeFirstResponder(NSWindow& window, QWidget* responder) {
    auto* content = WidgetWindowContent::contentOfWindow(window);
    if (!content || !content->widget()) {
        return false;
    }
    if (!responder) {
        return window.makeFirstResponder(nullptr);
    }
    if (auto* field = dynamic_cast<NSTextField*>(responder)) {
        return field->becomeFirstResponder();
    }
    responder->setFocus(Qt::OtherFocusReason);
    return true;
}
