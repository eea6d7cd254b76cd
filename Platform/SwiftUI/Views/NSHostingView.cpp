#include "Platform/SwiftUI/Views/NSHostingView.hpp"

#include "Platform/AppKit/Views/NSWindow+Views.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"

#include <QLayout>
#include <QResizeEvent>

namespace {

// The root's natural size within the limits it declares: a fixed or minimum width its size hint leaves out.
QSize rootFittingSize(const QWidget& root) {
    return QLayout::closestAcceptableSize(&root, root.sizeHint().expandedTo(root.minimumSizeHint()));
}

} // namespace

NSHostingView::NSHostingView(QWidget* rootView, QWidget* parent) : NSView(parent) { setRootView(rootView); }

void NSHostingView::setRootView(QWidget* rootView) {
    if (root_ == rootView) {
        return;
    }
    delete root_.data();
    root_ = rootView;
    if (rootView) {
        rootView->setParent(this);
        rootView->setGeometry(rect());
        rootView->show();
    }
    updateGeometry();
}

void NSHostingView::setSizingOptions(NSHostingSizingOptions options) {
    sizingOptions_ = options;
    updateGeometry();
}

QSizeF NSHostingView::intrinsicContentSize() const {
    if (!root_ || !(sizingOptions_ & NSHostingSizingOptionsIntrinsicContentSize)) {
        return QSizeF(NSViewNoIntrinsicMetric, NSViewNoIntrinsicMetric);
    }
    root_->ensurePolished();
    if (auto* layout = root_->layout()) {
        layout->activate();
    }
    return QSizeF(rootFittingSize(*root_));
}

QSize NSHostingView::minimumSizeHint() const {
    if (!root_ || !(sizingOptions_ & NSHostingSizingOptionsMinSize)) {
        return QSize(0, 0);
    }
    return QLayout::closestAcceptableSize(root_.data(), QSize(0, 0));
}

void NSHostingView::resizeEvent(QResizeEvent* event) {
    NSView::resizeEvent(event);
    if (root_) {
        root_->setGeometry(rect());
    }
}

NSHostingController::NSHostingController(QWidget* rootView) : view_(new NSHostingView(rootView)) {}

NSHostingController::~NSHostingController() {
    if (ownsView_) {
        delete view_.data();
    }
}

void NSHostingController::setSizingOptions(NSHostingSizingOptions options) {
    sizingOptions_ = options;
    if (view_) {
        view_->setSizingOptions(options);
    }
}

QSizeF NSHostingController::preferredContentSize() const {
    auto* root = rootView();
    return root ? QSizeF(rootFittingSize(*root)) : QSizeF();
}

void NSWindowSetContentViewController(NSWindow& window, const std::shared_ptr<NSHostingController>& controller) {
    if (!controller || !controller->view_) {
        window.setContent(nullptr);
        return;
    }
    auto options = controller->sizingOptions_;
    controller->view_->setSizingOptions(options);
    controller->ownsView_ = false;
    NSWindowSetContentView(window, controller->view_, (options & NSHostingSizingOptionsIntrinsicContentSize) != 0);
    // The window takes the navigation title of the content.
    if (auto* root = controller->rootView()) {
        if (auto title = SwiftUI::navigationTitle(*root)) {
            window.setTitle(*title);
        }
    }
}
