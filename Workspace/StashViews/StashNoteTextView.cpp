#include "Workspace/StashViews/StashNoteTextView.hpp"


#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>

namespace Workspace {

namespace {

QColor stashNotePlaceholderColor(const QWidget& view) {
    // The system placeholder colour: the label colour at a quarter.
    QColor color = view.palette().color(QPalette::Text);
    color.setAlphaF(0.25f);
    return color;
}

} // namespace

StashNoteTextView::StashNoteTextView(QWidget* parent) : QPlainTextEdit(parent) {
    QFont font = this->font();
    font.setPixelSize(static_cast<int>(fontSize));
    setFont(font);
    setFrameShape(QFrame::NoFrame);
    setBackgroundVisible(false);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    setPalette(palette);
    // The line fragment padding on every side; the container's extra inset is 0 across.
    document()->setDocumentMargin(lineFragmentPadding);
    setViewportMargins(static_cast<int>(insetWidth), 0, static_cast<int>(insetWidth), 0);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setTabChangesFocus(false);
}

void StashNoteTextView::setPlaceholderString(std::string placeholder) {
    if (placeholder != placeholderString_) {
        placeholderString_ = std::move(placeholder);
        viewport()->update();
    }
}

QRectF StashNoteTextView::placeholderRect() const {
    const double x = insetWidth + lineFragmentPadding;
    const QSizeF bounds = viewport()->size();
    return QRectF(x, insetHeight, bounds.width() - 2 * x, bounds.height() - 2 * insetHeight);
}

void StashNoteTextView::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        event->accept();
        // Only Shift is looked at: Option- or Command-Return submits too.
        if (event->modifiers() & Qt::ShiftModifier) {
            insertPlainText(QStringLiteral("\n"));
        } else if (onSubmit) {
            auto submit = onSubmit;
            submit();
        }
        return;
    }
    if (key == Qt::Key_Escape) {
        event->accept();
        if (onCancel) {
            auto cancel = onCancel;
            cancel();
        }
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void StashNoteTextView::paintEvent(QPaintEvent* event) {
    QPlainTextEdit::paintEvent(event);
    drewPlaceholder_ = document()->isEmpty() && !placeholderString_.empty();
    if (!drewPlaceholder_) {
        return;
    }
    QPainter painter(viewport());
    painter.setFont(font());
    painter.setPen(stashNotePlaceholderColor(*this));
    painter.drawText(placeholderRect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                     QString::fromStdString(placeholderString_));
}

StashMultilineNoteInput::StashMultilineNoteInput(Parent parent, QWidget* container)
    : QWidget(container), parent_(std::make_shared<Parent>(std::move(parent))) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    textView_ = new StashNoteTextView(this);
    column->addWidget(textView_);
    // The closures read the latest parent when they run.
    std::weak_ptr<Parent> current = parent_;
    textView_->onSubmit = [current] {
        if (auto parent = current.lock(); parent && parent->onSubmit) {
            auto submit = parent->onSubmit;
            submit();
        }
    };
    textView_->onCancel = [current] {
        if (auto parent = current.lock(); parent && parent->onCancel) {
            auto cancel = parent->onCancel;
            cancel();
        }
    };
    textView_->setPlaceholderString(parent_->placeholder);
    textView_->setPlainText(QString::fromStdString(parent_->text.get()));
    connect(textView_, &QPlainTextEdit::textChanged, this, [this] { textDidChange(); });
}

void StashMultilineNoteInput::updateInput(Parent parent) {
    *parent_ = std::move(parent);
    textView_->setPlaceholderString(parent_->placeholder);
    const std::string value = parent_->text.get();
    if (textView_->string() != value) {
        textView_->setPlainText(QString::fromStdString(value));
        textView_->viewport()->update();
    }
}

void StashMultilineNoteInput::textDidChange() {
    const std::string typed = textView_->string();
    if (parent_->text.get() != typed) {
        parent_->text.set(typed);
    }
    textView_->viewport()->update();
}

} // namespace Workspace
