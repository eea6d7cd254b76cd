/*
 * Forwards each window change to one of two setters, the companion's or the Accessibility one.
 * Every method picks its setter through `currentSetter()`, starts the change on it and awaits it,
 * so an error from the chosen setter reaches the caller. The object holds no state between calls
 * beyond the provider and the Accessibility setter.
 */
#include "Workspace/Companion/WindowSnapshotSetter.hpp"

#include "Workspace/Capture/AXUIWindowOperator.hpp"

namespace Workspace {

using Concurrency::Task;

WindowSnapshotSetter::WindowSnapshotSetter(CLIProvider cliProvider, std::shared_ptr<WindowSnapshotSetting> axSetter)
    : cliProvider_(std::move(cliProvider)), axSetter_(std::move(axSetter)) {}

std::shared_ptr<WindowSnapshotSetter> WindowSnapshotSetter::makeBuiltIn() {
    return std::make_shared<WindowSnapshotSetter>([]() -> std::shared_ptr<WindowSnapshotSetting> { return nullptr; },
                                                  AXUIWindowOperator::shared());
}

// An empty provider function counts as offering nothing. Two consecutive changes to the same
// window may go to different setters if the provider's answer changes between them.
std::shared_ptr<WindowSnapshotSetting> WindowSnapshotSetter::currentSetter() const {
    auto companion = cliProvider_ ? cliProvider_() : nullptr;
    return companion ? companion : axSetter_;
}

Task<> WindowSnapshotSetter::setFrame(CGRect frame, WindowIdentity window, std::string displayIdentifier) {
    // The local shared pointer keeps the chosen setter alive until the change has finished, even
    // if the provider lets go of it during the await; the other methods do the same.
    auto setter = currentSetter();
    auto changing = setter->setFrame(frame, window, std::move(displayIdentifier));
    co_await std::move(changing);
}

Task<> WindowSnapshotSetter::setMinimized(bool minimized, WindowIdentity window) {
    auto setter = currentSetter();
    auto changing = setter->setMinimized(minimized, window);
    co_await std::move(changing);
}

Task<> WindowSnapshotSetter::setFullScreen(bool fullScreen, WindowIdentity window) {
    auto setter = currentSetter();
    auto changing = setter->setFullScreen(fullScreen, window);
    co_await std::move(changing);
}

Task<> WindowSnapshotSetter::setAppHidden(bool hidden, WindowIdentity window) {
    auto setter = currentSetter();
    auto changing = setter->setAppHidden(hidden, window);
    co_await std::move(changing);
}

Task<> WindowSnapshotSetter::moveToDesktop(WindowIdentity window, std::string spaceUUID, std::optional<CGRect> frame) {
    auto setter = currentSetter();
    auto changing = setter->moveToDesktop(window, std::move(spaceUUID), frame);
    co_await std::move(changing);
}

Task<> WindowSnapshotSetter::focus(WindowIdentity window) {
    auto setter = currentSetter();
    auto changing = setter->focus(window);
    co_await std::move(changing);
}

} // namespace Workspace
