#include "Workspace/Manage/WorkspaceProfilesPanel.hpp"

#include "Workspace/ProfilesEditor/WorkspaceProfilesViewModel.hpp"

#include "Platform/AppKit/NSMenuItem.hpp"
#include "Platform/AppKit/NSWindowContent.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/Foundation/Threading/Thread.hpp"
#include "Platform/ObjCRuntime/ObjCRuntime.hpp"

#include <cassert>
#include <cctype>
#include <functional>

namespace Workspace {

namespace {

void assertMainThread() { assert(Foundation::Thread::isMainThread()); }

// Command must be held and Shift may be; nothing else counts.
bool isUndoOrRedoKey(const NSEvent& event) {
    std::string characters = event.charactersIgnoringModifiers();
    for (auto& character : characters) {
        character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    }
    auto flags = (event.modifierFlags() & NSEventModifierFlagDeviceIndependentFlagsMask) | NSEventModifierFlagShift;
    return characters == "z" && flags == (NSEventModifierFlagCommand | NSEventModifierFlagShift);
}

} // namespace

WorkspaceProfilesPanel::WorkspaceProfilesPanel(CGRect contentRect, NSWindowStyleMask styleMask,
                                               NSBackingStoreType backing, bool defer)
    : NSPanel(contentRect, styleMask, backing, defer) {
    assertMainThread();
}

bool WorkspaceProfilesPanel::canBecomeKeyWindow() const {
    assertMainThread();
    return true;
}

bool WorkspaceProfilesPanel::canBecomeMainWindow() const {
    assertMainThread();
    return true;
}

bool WorkspaceProfilesPanel::_hasActiveAppearance() const {
    assertMainThread();
    return true;
}

void WorkspaceProfilesPanel::cancelOperation() {
    assertMainThread();
    performClose();
}

bool WorkspaceProfilesPanel::performKeyEquivalent(const NSEvent& event) {
    assertMainThread();
    // Text fields keep their own text undo.
    if (content() && content()->firstResponderIsTextView()) {
        return false;
    }
    auto model = viewModel();
    if (!model || !isUndoOrRedoKey(event)) {
        return false;
    }
    if (event.modifierFlags() & NSEventModifierFlagShift) {
        model->redo();
    } else {
        model->undo();
    }
    return true;
}

bool WorkspaceProfilesPanel::performWindowAction(const std::string& selectorName) {
    assertMainThread();
    if (selectorName == "undo:") {
        undo();
        return true;
    }
    if (selectorName == "redo:") {
        redo();
        return true;
    }
    return false;
}

std::optional<bool> WorkspaceProfilesPanel::validateMenuItem(const NSMenuItem& item) {
    assertMainThread();
    auto action = item.action();
    if (!action) {
        return std::nullopt;
    }
    std::string name = sel_getName(action);
    if (name != "undo:" && name != "redo:") {
        return std::nullopt;
    }
    auto model = viewModel();
    if (!model) {
        return false;
    }
    return name == "undo:" ? !model->undoStack().empty() : !model->redoStack().empty();
}

void WorkspaceProfilesPanel::undo() {
    assertMainThread();
    if (auto model = viewModel()) {
        model->undo();
    }
}

void WorkspaceProfilesPanel::redo() {
    assertMainThread();
    if (auto model = viewModel()) {
        model->redo();
    }
}

void WorkspaceProfilesPanel::close() {
    assertMainThread();
    auto model = viewModel();
    if (!model) {
        closeDiscardingContent();
        return;
    }
    std::weak_ptr<WorkspaceProfilesPanel> weak = std::static_pointer_cast<WorkspaceProfilesPanel>(shared_from_this());
    Concurrency::spawn(Concurrency::MainActor::shared(), [model, weak]() -> Concurrency::Task<void> {
        // Named, not a temporary in the co_await expression: GCC destroys those twice, which released the weak
        // reference twice and freed the panel's block under the launcher's own weak reference.
        std::function<void()> closing = [weak] {
            if (auto panel = weak.lock()) {
                panel->closeDiscardingContent();
            }
        };
        co_await model->requestClose(std::move(closing));
    });
}

void WorkspaceProfilesPanel::closeDiscardingContent() {
    assertMainThread();
    if (!isClosed()) {
        NSPanel::close();
    }
    // The content goes on the next turn: a close may come from inside one of its widgets. Until then the closed
    // panel counts as gone.
    auto self = std::move(retainedWhileOpen_);
    if (!self) {
        self = std::static_pointer_cast<WorkspaceProfilesPanel>(shared_from_this());
    }
    Foundation::DispatchQueue::main().async([self] {
        if (self->isClosed()) {
            self->setContent(nullptr);
        }
    });
}

void WorkspaceProfilesPanel::retainWhileOpen() {
    retainedWhileOpen_ = std::static_pointer_cast<WorkspaceProfilesPanel>(shared_from_this());
}

} // namespace Workspace
