/*
 * Answers two workspace questions through other objects: a screen's desktop picture from the
 * machine, by display number, and a type's icon from the workspace's file icons.
 */
#include "Platform/AppKit/NSWorkspace+DesktopPictures.hpp"

#include "Platform/Simulator/Machine.hpp"

std::optional<Foundation::URL> NSWorkspaceDesktopImageURLForScreen(const NSWorkspace&, const NSScreen& screen) {
    auto description = screen.deviceDescription();
    auto number = description.find("NSScreenNumber");
    if (number == description.end()) {
        return std::nullopt;
    }
    // The entry may not hold an integer, which counts as having no display.
    auto display = number->second.int64Value();
    if (!display) {
        return std::nullopt;
    }
    return Simulator::Machine::current()->desktopPicture(static_cast<Simulator::DisplayID>(*display));
}

std::shared_ptr<NSImage> NSWorkspaceIconForContentType(const NSWorkspace& workspace, const std::string& typeIdentifier) {
    // Drawn as for a path of its own, which no file has.
    return workspace.iconForFile("/.type/" + typeIdentifier);
}
