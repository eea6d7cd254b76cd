#include "Workspace/Manage/Views/WorkspaceSheetWindowBackground.hpp"

#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/AppKit/Views/NSVisualEffectView.hpp"
#include "Platform/AppKit/Views/NSWindow+FrameView.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"

#include <algorithm>

namespace Workspace {

using BackgroundView = WorkspaceSheetWindowBackground::BackgroundView;

BackgroundView::BackgroundView(QWidget* parent) : NSView(parent) {}

void BackgroundView::viewDidMoveToWindow() {
    NSView::viewDidMoveToWindow();
    scheduleWindowConfiguration();
}

void BackgroundView::viewDidChangeEffectiveAppearance() { scheduleWindowConfiguration(); }

void BackgroundView::scheduleWindowConfiguration() {
    QPointer<BackgroundView> self(this);
    std::weak_ptr<NSWindow> captured = nsWindow();
    Foundation::DispatchQueue::main().async([self, captured] {
        // The view or its window may have gone, or moved on, before this turn.
        auto window = captured.lock();
        if (!self || !self->isActive_ || !window || self->nsWindow() != window || !window->isSheet()) {
            return;
        }
        self->configure(window);
    });
}

void BackgroundView::configure(const std::shared_ptr<NSWindow>& window) {
    if (configuredWindow_.lock() != window) {
        restoreWindowAppearance();
        configuredWindow_ = window;
        originalBackgroundColor_ = window->backgroundColor();
        originalIsOpaque_ = window->isOpaque();
    }
    window->setBackgroundColor(NSColor::clearColor());
    window->setOpaque(false);
    if (auto* frame = NSWindowFrameView(*window)) {
        for (auto* effect : frame->findChildren<NSVisualEffectView*>(Qt::FindDirectChildrenOnly)) {
            if (effect->isHidden()) {
                continue;
            }
            const bool known = std::any_of(hiddenBackgroundViews_.begin(), hiddenBackgroundViews_.end(),
                                           [effect](const auto& hidden) { return hidden.data() == effect; });
            if (!known) {
                hiddenBackgroundViews_.emplace_back(effect);
            }
            effect->setHidden(true);
        }
    }
}

void BackgroundView::restoreWindowAppearance() {
    if (auto window = configuredWindow_.lock()) {
        if (originalBackgroundColor_) {
            window->setBackgroundColor(*originalBackgroundColor_);
        }
        window->setOpaque(originalIsOpaque_);
    }
    for (const auto& hidden : hiddenBackgroundViews_) {
        if (hidden) {
            hidden->setHidden(false);
        }
    }
    hiddenBackgroundViews_.clear();
    configuredWindow_.reset();
}

} // namespace Workspace
