#pragma once

#include "Platform/Foundation/Objects/NSObject.hpp"

#include <cstddef>
#include <cstdint>

// How a screenshot is made: its size in pixels (0 takes the source's own size), whether the source is scaled to
// fit that size keeping its proportions, and the smaller options, which the simulated Mac records but does not
// draw (it draws no shadows and no cursor).
class SCStreamConfiguration : public NSObject {
public:
    std::size_t width() const { return width_; }
    void setWidth(std::size_t width) { width_ = width; }
    std::size_t height() const { return height_; }
    void setHeight(std::size_t height) { height_ = height; }
    bool ignoreShadowsSingleWindow() const { return ignoreShadowsSingleWindow_; }
    void setIgnoreShadowsSingleWindow(bool ignore) { ignoreShadowsSingleWindow_ = ignore; }
    std::int64_t queueDepth() const { return queueDepth_; }
    void setQueueDepth(std::int64_t depth) { queueDepth_ = depth; }
    bool showsCursor() const { return showsCursor_; }
    void setShowsCursor(bool shows) { showsCursor_ = shows; }
    bool scalesToFit() const { return scalesToFit_; }
    void setScalesToFit(bool scales) { scalesToFit_ = scales; }

private:
    std::size_t width_ = 0;
    std::size_t height_ = 0;
    bool ignoreShadowsSingleWindow_ = false;
    std::int64_t queueDepth_ = 3;
    bool showsCursor_ = true;
    bool scalesToFit_ = false;
};
