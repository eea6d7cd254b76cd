#include "Platform/AppKit/NSImage.hpp"
#include "Platform/AppKit/NSMenuItem.hpp"

std::shared_ptr<NSMenuItem> NSMenuItem::sectionHeaderWithTitle(std::string title) {
    auto item = initWithTitle(std::move(title), nullptr, "");
    item->sectionHeader_ = true;
    item->setEnabled(false);
    return item;
}

bool NSMenuItem::isSectionHeader() const {
    std::lock_guard lock(mutex_);
    return sectionHeader_;
}

std::shared_ptr<NSImage> NSMenuItem::image() const {
    std::lock_guard lock(mutex_);
    return image_;
}

void NSMenuItem::setImage(std::shared_ptr<NSImage> image) {
    std::lock_guard lock(mutex_);
    image_ = std::move(image);
}
