/*
 * Builds a filter for one window, or answers null without a window.
 */
#include "Platform/ScreenCaptureKit/SCContentFilter.hpp"

std::shared_ptr<SCContentFilter> SCContentFilter::initWithDesktopIndependentWindow(std::shared_ptr<SCWindow> window) {
    return window ? std::make_shared<SCContentFilter>(std::move(window)) : nullptr;
}
