#pragma once

#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/AppKit/Views/NSView.hpp"

#include <QPointer>

#include <cstdint>
#include <memory>

// How a hosting view or controller sizes itself from its content.
using NSHostingSizingOptions = std::uint64_t;
inline constexpr NSHostingSizingOptions NSHostingSizingOptionsMinSize = 1 << 0;
inline constexpr NSHostingSizingOptions NSHostingSizingOptionsIntrinsicContentSize = 1 << 1;
inline constexpr NSHostingSizingOptions NSHostingSizingOptionsMaxSize = 1 << 2;
inline constexpr NSHostingSizingOptions NSHostingSizingOptionsPreferredContentSize = 1 << 3;
inline constexpr NSHostingSizingOptions NSHostingSizingOptionsStandardBounds =
    NSHostingSizingOptionsMinSize | NSHostingSizingOptionsIntrinsicContentSize | NSHostingSizingOptionsMaxSize;

// A view that hosts a declarative view (a widget here): the root fills it, and with the intrinsic-size option the
// hosting view's intrinsic size is the root's size hint, so whatever holds it can size itself to the content.
class NSHostingView : public NSView {
public:
    // Takes the root view.
    explicit NSHostingView(QWidget* rootView, QWidget* parent = nullptr);

    QWidget* rootView() const { return root_; }
    // Replaces (and deletes) the root view.
    void setRootView(QWidget* rootView);
    NSHostingSizingOptions sizingOptions() const { return sizingOptions_; }
    void setSizingOptions(NSHostingSizingOptions options);

    QSizeF intrinsicContentSize() const override;
    // With the minimum-size option, the smallest the root can be: a window hosting this view is never smaller.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<QWidget> root_;
    NSHostingSizingOptions sizingOptions_ = NSHostingSizingOptionsStandardBounds;
};

// A view controller over a hosting view. Made a window's content view controller, the window takes its view;
// with the intrinsic-size option the window's content size follows the root's size hint (the natural size).
class NSHostingController {
public:
    explicit NSHostingController(QWidget* rootView);
    ~NSHostingController();
    NSHostingController(const NSHostingController&) = delete;
    NSHostingController& operator=(const NSHostingController&) = delete;

    // The hosting view: the controller's until a window takes it.
    NSHostingView* view() const { return view_; }
    QWidget* rootView() const { return view_ ? view_->rootView() : nullptr; }
    NSHostingSizingOptions sizingOptions() const { return sizingOptions_; }
    void setSizingOptions(NSHostingSizingOptions options);
    // The size the content wants (its size hint).
    QSizeF preferredContentSize() const;

private:
    friend void NSWindowSetContentViewController(NSWindow& window, const std::shared_ptr<NSHostingController>& controller);
    QPointer<NSHostingView> view_;
    bool ownsView_ = true;
    // Until set, the content's minimum limits the window and nothing sizes it.
    NSHostingSizingOptions sizingOptions_ = NSHostingSizingOptionsMinSize;
};

// `window.contentViewController = controller`.
void NSWindowSetContentViewController(NSWindow& window, const std::shared_ptr<NSHostingController>& controller);
