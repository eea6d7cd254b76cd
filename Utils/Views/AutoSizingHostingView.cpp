#include "Utils/Views/AutoSizingHostingView.hpp"

#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Utils/Views/SizeChangeReporter.hpp"
#include "Utils/Views/View+FrameReader.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QPalette>

#include <cmath>

namespace Utils {

// MARK: - AutoSizingHostingView

AutoSizingHostingView::AutoSizingHostingView(QWidget* rootView, QWidget* parent) : NSHostingView(rootView, parent) {
    checkContentSize();
    setSizingOptions(NSHostingSizingOptionsIntrinsicContentSize);
}

void AutoSizingHostingView::viewDidMoveToWindow() {
    NSHostingView::viewDidMoveToWindow();
    checkContentSize();
}

bool AutoSizingHostingView::event(QEvent* event) {
    bool handled = NSHostingView::event(event);
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize) {
        checkContentSize();
    }
    return handled;
}

void AutoSizingHostingView::checkContentSize() {
    auto fitting = fittingSize();
    if (std::abs(fitting.width() - lastSize_.width) <= 0.1 && std::abs(fitting.height() - lastSize_.height) <= 0.1) {
        return;
    }
    // Never inside the layout pass that noticed it.
    Foundation::DispatchQueue::main().async([view = QPointer<AutoSizingHostingView>(this)] {
        if (!view) {
            return;
        }
        auto now = view->fittingSize();
        if (now.width() != view->lastSize_.width || now.height() != view->lastSize_.height) {
            CGSize size = CGSizeMake(now.width(), now.height());
            if (view->onContentSizeChange_) {
                auto action = view->onContentSizeChange_;
                action(size);
            }
            if (view) {
                view->lastSize_ = size;
            }
        }
    });
}

// MARK: - DisabledAwareLabeledContent

LabeledContentPlacement labeledContentPlacement(double rowHeight) {
    return rowHeight > 60 ? LabeledContentPlacement{true, 3} : LabeledContentPlacement{false, 0};
}

DisabledAwareLabeledContent::DisabledAwareLabeledContent(const std::string& titleKey, QWidget* content, QWidget* parent)
    : QWidget(parent), content_(content) {
    auto title = QString::fromStdString(titleKey);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // The measuring copy takes the label column's place but is never seen.
    measuringLabel_ = new QLabel(title, this);
    QPalette clear = measuringLabel_->palette();
    clear.setColor(QPalette::WindowText, Qt::transparent);
    measuringLabel_->setPalette(clear);
    measuringLabel_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(measuringLabel_, 1);
    row->addWidget(content, 0, Qt::AlignVCenter);
    onSizeChange(measuringLabel_, [this](CGSize size) {
        labelWidth_ = size.width;
        placeLabel();
    });
    label_ = new QLabel(title, this);
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    placeLabel();
}

void DisabledAwareLabeledContent::placeLabel() {
    auto placement = labeledContentPlacement(height());
    int width = labelWidth_ ? static_cast<int>(std::round(*labelWidth_)) : label_->sizeHint().width();
    int labelHeight = label_->sizeHint().height();
    int y = placement.alignsTop ? static_cast<int>(placement.topPadding) : (height() - labelHeight) / 2;
    label_->setGeometry(0, y, width, labelHeight);
    label_->setAlignment(Qt::AlignLeading | (placement.alignsTop ? Qt::AlignTop : Qt::AlignVCenter));
    // Tertiary while disabled.
    QPalette palette = label_->palette();
    QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    if (!isEnabled()) {
        text.setAlphaF(0.26f);
    }
    palette.setColor(QPalette::Disabled, QPalette::WindowText, text);
    label_->setPalette(palette);
    label_->raise();
}

void DisabledAwareLabeledContent::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeLabel();
}

void DisabledAwareLabeledContent::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        placeLabel();
    }
}

// MARK: - SpacingLabelStyle

QWidget* SpacingLabelStyle::makeBody(QWidget* icon, QWidget* title, QWidget* parent) const {
    auto* body = new QWidget(parent);
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(static_cast<int>(std::round(spacing)));
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addWidget(title, 0, Qt::AlignVCenter);
    return body;
}

QWidget* labelSpacing(QWidget* icon, QWidget* title, double spacing, QWidget* parent) {
    return SpacingLabelStyle{spacing}.makeBody(icon, title, parent);
}

} // namespace Utils
