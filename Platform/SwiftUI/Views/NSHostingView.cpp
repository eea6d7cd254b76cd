#include "Platform/SwiftUI/Views/NSHostingView.hpp"

#include "Platform/AppKit/Views/NSWindow+Views.hpp"

#include <QLayout>
#include <QResizeEvent>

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
    auto hint = root_->sizeHint().expandedTo(root_->minimumSizeHint());
    return QSizeF(hint);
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
    return root ? QSizeF(root->sizeHint().expandedTo(root->minimumSizeHint())) : QSizeF();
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
}
