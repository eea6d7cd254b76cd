#include "Platform/AppKit/NSImageRep.hpp"

NSSize NSImageRep::size() const {
    std::lock_guard lock(mutex_);
    return size_;
}

void NSImageRep::setSize(NSSize size) {
    std::lock_guard lock(mutex_);
    size_ = size;
}
