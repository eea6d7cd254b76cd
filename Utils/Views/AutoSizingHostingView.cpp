#include "Utils/Views/AutoSizingHostingView.hpp"

#include "Platform/Foundation/Formatting/LocalizedString.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/SwiftUI/Color.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "Utils/Views/SizeChangeReporter.hpp"
#include "Utils/Views/View+FrameReader.hpp"

#include <QEvent>
#include <QGraphicsOpacityEffect>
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

DisabledAwareLabeledContent::DisabledAwareLabeledContent(LabelBuilder label, QWidget* content, QWidget* parent)
    : QWidget(parent), content_(content) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // The measuring copy takes the label column's place but is never seen.
    measuringLabel_ = label();
    // Built without a parent: reparented it stays hidden until shown.
    measuringLabel_->setParent(this);
    measuringLabel_->show();
    auto* invisible = new QGraphicsOpacityEffect(measuringLabel_);
    invisible->setOpacity(0);
    measuringLabel_->setGraphicsEffect(invisible);
    measuringLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    measuringLabel_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(measuringLabel_, 1);
    row->addWidget(content, 0, Qt::AlignVCenter);
    onSizeChange(measuringLabel_, [this](CGSize size) {
        labelWidth_ = size.width;
        placeLabel();
    });
    label_ = label();
    label_->setParent(this);
    label_->show();
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Tertiary while disabled, in the scheme the row is drawn in: a disabled row's label draws with the disabled
    // colours, which its own widgets inherit.
    SwiftUI::followEnvironment(*this, [this](const SwiftUI::EnvironmentValues& environment) {
        const auto tertiary = SwiftUI::Color::tertiary().resolve(environment);
        const QColor dimmed = QColor::fromRgbF(tertiary.red, tertiary.green, tertiary.blue, tertiary.opacity);
        QPalette palette = label_->palette();
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
            palette.setColor(QPalette::Disabled, role, dimmed);
        }
        label_->setPalette(palette);
    });
    placeLabel();
}

DisabledAwareLabeledContent::DisabledAwareLabeledContent(const std::string& titleKey, QWidget* content,
                                                         QWidget* parent)
    : DisabledAwareLabeledContent(
          [title = QString::fromStdString(Foundation::localizedString(titleKey))] { return new QLabel(title); },
          content, parent) {}

void DisabledAwareLabeledContent::placeLabel() {
    auto placement = labeledContentPlacement(height());
    int width = labelWidth_ ? static_cast<int>(std::round(*labelWidth_)) : label_->sizeHint().width();
    int labelHeight = label_->sizeHint().height();
    int y = placement.alignsTop ? static_cast<int>(placement.topPadding) : (height() - labelHeight) / 2;
    label_->setGeometry(0, y, width, labelHeight);
    if (auto* text = qobject_cast<QLabel*>(label_)) {
        text->setAlignment(Qt::AlignLeading | (placement.alignsTop ? Qt::AlignTop : Qt::AlignVCenter));
    }
    label_->raise();
}

void DisabledAwareLabeledContent::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeLabel();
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
