#include "Deskloom/Views/Toasts/DeskloomToastPresenter.hpp"

#include "MacToastKit/Views/ToastWindowController.hpp"

namespace Deskloom {

void DeskloomToastPresenter::show(const std::string& message, const std::shared_ptr<NSScreen>& screen) {
    MacToastKit::ToastWindowController().show(message, nullptr, duration,
                                              MacToastKit::ToastWindowController::ToastPosition::topCenter(topOffset),
                                              screen);
}

} // namespace Deskloom
