#include "Platform/AppKit/NSAwaitedAnswer.hpp"
#include "Platform/AppKit/NSWindow.hpp"

void NSShowModalPanel(const std::shared_ptr<NSWindow>& panel, const std::shared_ptr<NSWindow>& sheetParent) {
    if (sheetParent) {
        sheetParent->beginSheet(panel, nullptr);
        return;
    }
    panel->center();
    panel->orderFrontRegardless();
    panel->makeKeyWindow();
}

void NSHideModalPanel(const std::shared_ptr<NSWindow>& panel, const std::shared_ptr<NSWindow>& sheetParent,
                      std::int64_t response) {
    if (sheetParent && sheetParent->attachedSheet() == panel) {
        sheetParent->endSheet(panel, response);
    } else {
        panel->orderOut();
    }
}
