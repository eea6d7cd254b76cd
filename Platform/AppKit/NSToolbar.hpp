#pragma once

#include "Platform/Foundation/Objects/NSObject.hpp"

#include <memory>
#include <string>

// The height of a window's title bar together with a shown toolbar, as one band (the unified style).
inline constexpr double NSWindowTitleBarAndToolbarHeight = 52;

// A window's toolbar. Here it only says that the window has one and whether it shows: a shown toolbar joins the
// title bar in one band at the top of the window, which the window's content view lays out under (a full-size
// content view draws the toolbar's items itself) and from whose lower edge sheets hang. Main thread only.
class NSToolbar : public NSObject {
public:
    explicit NSToolbar(std::string identifier) : identifier_(std::move(identifier)) {}
    static std::shared_ptr<NSToolbar> make(std::string identifier) {
        return std::make_shared<NSToolbar>(std::move(identifier));
    }

    const std::string& identifier() const { return identifier_; }
    bool isVisible() const { return visible_; }
    void setVisible(bool visible) { visible_ = visible; }

private:
    std::string identifier_;
    bool visible_ = true;
};
