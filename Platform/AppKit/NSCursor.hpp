#pragma once

#include <memory>
#include <string>

// The pointer's shape, by name ("arrow", "pointingHand", "IBeam" …): one current cursor for the process, set
// directly or through a stack (push and pop). The viewer shows it over this program's windows. Main thread only.
class NSCursor {
public:
    static std::shared_ptr<NSCursor> arrowCursor();
    static std::shared_ptr<NSCursor> pointingHandCursor();
    static std::shared_ptr<NSCursor> IBeamCursor();
    static std::shared_ptr<NSCursor> openHandCursor();
    static std::shared_ptr<NSCursor> closedHandCursor();
    static std::shared_ptr<NSCursor> crosshairCursor();
    static std::shared_ptr<NSCursor> resizeLeftRightCursor();
    static std::shared_ptr<NSCursor> resizeUpDownCursor();
    static std::shared_ptr<NSCursor> operationNotAllowedCursor();

    explicit NSCursor(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }

    // Makes it the current cursor.
    void set();
    // Makes it current and remembers the one before, for `pop`.
    void push();
    static void pop();
    static std::shared_ptr<NSCursor> currentCursor();
    // Whether the cursor is hidden (`hide` and `unhide` nest).
    static void hide();
    static void unhide();
    static bool isHidden();
    // Counts changes, so the viewer can tell when to show another shape.
    static std::uint64_t changeCount();

private:
    std::string name_;
};
