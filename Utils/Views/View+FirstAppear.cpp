#include "Utils/Views/View+FirstAppear.hpp"

#include <QEvent>

namespace Utils {

OnFirstAppearModifier::OnFirstAppearModifier(QWidget* view, std::function<void()> action)
    : QObject(view), onFirstAppearAction_(std::move(action)) {
    view->installEventFilter(this);
}

bool OnFirstAppearModifier::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Show && !hasAppeared_) {
        // Set first, so an appearance from inside the action does not run it again.
        hasAppeared_ = true;
        onFirstAppearAction_();
    }
    return false;
}

QWidget* onFirstAppear(QWidget* view, std::function<void()> action) {
    new OnFirstAppearModifier(view, std::move(action));
    return view;
}

} // namespace Utils
