#pragma once

#include "Platform/AppKit/Views/AVPlayerView.hpp"

namespace Deskloom {

// A player view that never takes the mouse: clicks and drags go to the views behind it, so its controls can
// never be operated. Its teardown runs on the main thread.
class NonInteractivePlayerView final : public AVPlayerView {
public:
    explicit NonInteractivePlayerView(QWidget* parent = nullptr);

    QWidget* hitTest(QPointF point) override;
};

} // namespace Deskloom
