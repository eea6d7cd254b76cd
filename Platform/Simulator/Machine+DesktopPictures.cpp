#include "Platform/Simulator/Machine.hpp"

namespace Simulator {

void Machine::setDesktopPicture(DisplayID display, std::optional<Foundation::URL> file) {
    std::lock_guard lock(mutex_);
    if (file) {
        desktopPictures_.insert_or_assign(display, std::move(*file));
    } else {
        desktopPictures_.erase(display);
    }
}

std::optional<Foundation::URL> Machine::desktopPicture(DisplayID display) const {
    std::lock_guard lock(mutex_);
    auto found = desktopPictures_.find(display);
    return found == desktopPictures_.end() ? std::nullopt : std::optional(found->second);
}

} // namespace Simulator
