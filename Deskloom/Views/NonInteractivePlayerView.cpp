#include "Deskloom/Views/NonInteractivePlayerView.hpp"

namespace Deskloom {

NonInteractivePlayerView::NonInteractivePlayerView(QWidget* parent) : AVPlayerView(parent) {
    // No point is ever ours: the window routes no mouse event to the view or its controls.
    setDeclinesHitTests(true);
}

QWidget* NonInteractivePlayerView::hitTest(QPointF) { return nullptr; }

} // namespace Deskloom
