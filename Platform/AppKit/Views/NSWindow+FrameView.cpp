#include "Platform/AppKit/Views/NSWindow+FrameView.hpp"

#include "Platform/AppKit/Views/NSVisualEffectView.hpp"

#include <QPointer>

#include <map>
#include <memory>

namespace {

struct FrameView {
    std::weak_ptr<const NSWindow> window;
    std::unique_ptr<QWidget> view;
    bool hasSheetMaterial = false;
};

std::map<const NSWindow*, FrameView>& frameViews() {
    static auto* views = new std::map<const NSWindow*, FrameView>();
    return *views;
}

} // namespace

QWidget* NSWindowFrameView(const NSWindow& window) {
    auto& views = frameViews();
    // Frames of windows that are gone go with them (an address may come back for another window).
    std::erase_if(views, [](const auto& entry) { return entry.second.window.expired(); });
    auto& frame = views[&window];
    if (!frame.view) {
        frame.window = window.weak_from_this();
        frame.view = std::make_unique<QWidget>();
    }
    if (window.isSheet() && !frame.hasSheetMaterial) {
        frame.hasSheetMaterial = true;
        auto* material = new NSVisualEffectView(frame.view.get());
        material->setObjectName("sheetMaterial");
    }
    return frame.view.get();
}
