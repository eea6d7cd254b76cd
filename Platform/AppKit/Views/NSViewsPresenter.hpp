#pragma once

#include "Platform/AppKit/NSModalPresenter.hpp"

#include <QWidget>

#include <memory>

class NSAlert;
class NSSavePanel;

// The presenter of the application: the default presenter's windows and answers, with their views. An alert's
// panel shows its icon, message, informative text and buttons (the first on the right, a destructive one in red,
// disabled ones dimmed); a save or open panel shows the folder's files, the name field and its buttons. Clicks,
// keys and Accessibility presses answer them.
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
