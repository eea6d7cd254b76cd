#pragma once

#include "Platform/AppKit/NSColor.hpp"
#include "Platform/AppKit/Views/NSView.hpp"

#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

class NSVisualEffectView;

namespace Workspace {

// Names the view below; nothing else.
class WorkspaceSheetWindowBackground {
public:
    WorkspaceSheetWindowBackground() = delete;

    // Sits invisibly behind a sheet's content and makes the sheet window see-through: a clear background, not
    // opaque, and the frame's visual-effect views hidden. It remembers what it changed and puts it back before it
    // configures another sheet. The change waits one turn of the main queue, so a view that left the window
    // meanwhile changes nothing. Main thread.
    class BackgroundView final : public NSView {
    public:
        explicit BackgroundView(QWidget* parent = nullptr);

        bool isActive() const { return isActive_; }
        std::shared_ptr<NSWindow> configuredWindow() const { return configuredWindow_.lock(); }
        const std::optional<NSColor>& originalBackgroundColor() const { return originalBackgroundColor_; }
        bool originalIsOpaque() const { return originalIsOpaque_; }
        std::size_t hiddenBackgroundViewCount() const { return hiddenBackgroundViews_.size(); }

        void viewDidMoveToWindow() override;
        // The appearance the view is drawn in changed (light and dark).
        void viewDidChangeEffectiveAppearance();
        void scheduleWindowConfiguration();
        void restoreWindowAppearance();

    private:
        void configure(const std::shared_ptr<NSWindow>& window);

        bool isActive_ = true;
        std::weak_ptr<NSWindow> configuredWindow_;
        std::optional<NSColor> originalBackgroundColor_;
        bool originalIsOpaque_ = false;
        std::vector<QPointer<NSVisualEffectView>> hiddenBackgroundViews_;
    };
};

} // namespace Workspace
