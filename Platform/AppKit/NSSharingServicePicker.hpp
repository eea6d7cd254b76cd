#pragma once

#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/Concurrency/Task.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The share picker: shown next to a rectangle of a window, it lets the user pick a sharing service for the items
// ("AirDrop", "Mail", "Messages", "Notes"). Answered by the process's presenter; main thread only.
class NSSharingServicePicker : public std::enable_shared_from_this<NSSharingServicePicker> {
public:
    explicit NSSharingServicePicker(std::vector<std::string> items) : items_(std::move(items)) {}

    const std::vector<std::string>& items() const { return items_; }
    // The delegate's `sharingServicePicker:didChooseSharingService:`; nothing when dismissed.
    std::function<void(std::optional<std::string>)> didChooseSharingService;

    // Shows the picker by `rect` (in the window's coordinates) and answers the service picked.
    Concurrency::Task<std::optional<std::string>> show(CGRect rect, std::shared_ptr<NSWindow> window);
    // `showRelativeToRect:ofView:preferredEdge:` without waiting: the delegate hears the choice.
    void showRelativeToRect(CGRect rect, std::shared_ptr<NSWindow> window);

private:
    std::vector<std::string> items_;
};
