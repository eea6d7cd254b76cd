#pragma once

#include "Platform/AppKit/NSModalPresenter.hpp"

#include <QWidget>

#include <memory>

class NSAlert;
class NSSavePanel;

// The presenter of the application: the default presenter's windows and answers, with their views. An alert's
// panel is laid out as the system's: its icon at the top left, the message in bold and the informative text beside
// it, and under them its buttons with the window's 20-point margins (the first at the right, the second to its
// left, a third apart at the left; a destructive one in red, disabled ones dimmed); a save or open panel shows the
// folder's files, the name field and its buttons. Clicks, keys and Accessibility presses answer them.
class NSViewsPresenter : public NSModalPresenter {
public:
    Concurrency::Task<NSModalResponse> presentAlert(std::shared_ptr<NSAlert> alert,
                                                    std::shared_ptr<NSWindow> sheetParent) override;
    Concurrency::Task<NSModalResponse> presentSavePanel(std::shared_ptr<NSSavePanel> panel,
                                                        std::shared_ptr<NSWindow> sheetParent) override;

    // The views of an alert's and of a panel's window (also for tests that look at them).
    static QWidget* makeAlertView(const std::shared_ptr<NSAlert>& alert);
    static QWidget* makeSavePanelView(const std::shared_ptr<NSSavePanel>& panel);
};

namespace AppKitViews {
// Installs the views' presenter for the process (the application does this at start; view tests may too).
void install();
} // namespace AppKitViews
