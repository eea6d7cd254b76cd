#pragma once

#include "Platform/AppKit/NSColor.hpp"
#include "Platform/AppKit/NSWindowTypes.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class NSAlert;
class NSMenu;
class NSMenuItem;
class NSSavePanel;
class NSWindow;

// The one place where alerts, open and save panels, pop-up menus, the screen colour sampler and the share picker
// are answered, so that no event loop ever runs inside a coroutine. The default presenter shows them as windows
// of the simulated Mac and waits for the user (a button, a key, a click, Accessibility); the views' target
// installs one that also draws them; tests install a scripted one (NSScriptedPresenter) that records each request
// and answers it. Every request is awaited on the main actor.
class NSModalPresenter {
public:
    virtual ~NSModalPresenter() = default;

    // The installed presenter, or the default one.
    static std::shared_ptr<NSModalPresenter> current();
    // Null puts the default back.
    static void install(std::shared_ptr<NSModalPresenter> presenter);

    // The alert's window is on screen (and attached to `sheetParent` when it is a sheet) while this runs; the
    // answer is a button's response.
    virtual Concurrency::Task<NSModalResponse> presentAlert(std::shared_ptr<NSAlert> alert,
                                                            std::shared_ptr<NSWindow> sheetParent);
    // The same for an open or save panel; the panel holds the chosen locations when it answers OK.
    virtual Concurrency::Task<NSModalResponse> presentSavePanel(std::shared_ptr<NSSavePanel> panel,
                                                                std::shared_ptr<NSWindow> sheetParent);
    // A menu opened at a point of the screen: the chosen item, or null when the menu was dismissed.
    virtual Concurrency::Task<std::shared_ptr<NSMenuItem>> presentMenu(std::shared_ptr<NSMenu> menu,
                                                                       CGPoint screenLocation);
    // The colour under the pointer where the user clicks; nothing when cancelled (Escape).
    virtual Concurrency::Task<std::optional<NSColor>> presentColorSampler();
    // The sharing service the user picks for the items (by its title); nothing when dismissed.
    virtual Concurrency::Task<std::optional<std::string>> presentSharingServicePicker(std::vector<std::string> items,
                                                                                     CGRect screenRect);
};
