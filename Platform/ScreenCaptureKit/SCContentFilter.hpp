#pragma once

#include "Platform/Foundation/Objects/NSObject.hpp"
#include "Platform/ScreenCaptureKit/SCShareableContent.hpp"

#include <memory>

// What a screenshot shows. Only the one form is modelled: a single window on its own, wherever it is.
class SCContentFilter : public NSObject {
public:
    static std::shared_ptr<SCContentFilter> initWithDesktopIndependentWindow(std::shared_ptr<SCWindow> window);

    // The window the filter captures.
    const std::shared_ptr<SCWindow>& window() const { return window_; }

    explicit SCContentFilter(std::shared_ptr<SCWindow> window) : window_(std::move(window)) {}

private:
    std::shared_ptr<SCWindow> window_;
};
