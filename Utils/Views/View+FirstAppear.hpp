#pragma once

#include <QObject>
#include <QWidget>

#include <functional>

namespace Utils {

// Runs its action the first time the view appears, never again for the same view (an appearance caused by the
// action itself included).
class OnFirstAppearModifier final : public QObject {
public:
    OnFirstAppearModifier(QWidget* view, std::function<void()> action);
    bool hasAppeared() const { return hasAppeared_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> onFirstAppearAction_;
    bool hasAppeared_ = false;
};

// `view.onFirstAppear(perform:)`; returns the widget.
QWidget* onFirstAppear(QWidget* view, std::function<void()> action);

} // namespace Utils
