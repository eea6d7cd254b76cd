#pragma once

#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "Platform/Foundation/Values/Date.hpp"
#include "Platform/QuartzCore/CADisplayLink.hpp"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

namespace SwiftUI {

// A view on the animation schedule (no minimum interval, never paused): it redraws on every frame of the
// animation driver while it is shown, that is shown as a widget and, when it belongs to a window of this program,
// while that window is on screen. Hidden, it asks for no frames, so nothing runs while it cannot be seen.
// Subclasses draw the frame of `context()` in their paint event. An ambient timeline is a decoration that moves
// for as long as it shows (a spinner): its frames leave the machine idle. Main thread only.
class TimelineView : public QWidget {
public:
    struct Context {
        // The date of the frame being drawn (the runtime's clock).
        Foundation::Date date;
    };

    explicit TimelineView(QWidget* parent = nullptr, CADisplayLink::Kind kind = CADisplayLink::Kind::content);
    ~TimelineView() override;

    const Context& context() const { return context_; }
    // Whether frames are being asked for now.
    bool isRunning() const { return running_; }
    // Frames that reached this view so far.
    std::uint64_t frameCount() const { return frames_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateRunning();
    void frame();
    void observeWindow();

    Context context_;
    CADisplayLink::Kind kind_;
    std::unique_ptr<CADisplayLink> link_;
    bool running_ = false;
    std::uint64_t frames_ = 0;
    // The window shown in, whose visibility starts and stops the frames.
    const void* observedWindow_ = nullptr;
    std::optional<Foundation::NotificationCenter::ObserverToken> windowToken_;
};

} // namespace SwiftUI
