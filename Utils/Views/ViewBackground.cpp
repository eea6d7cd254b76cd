/*
 * Places one widget behind another and keeps it at the host's size by watching the host's resize
 * events.
 */
#include "Utils/Views/ViewBackground.hpp"

#include <QEvent>
#include <QPointer>

namespace Utils {

namespace {

// Keeps a background view at its host's size.
class BackgroundViewFitter final : public QObject {
public:
    // Parented to the background, so the filter ends with it; the size is set at once, without
    // waiting for a resize.
    BackgroundViewFitter(QWidget* host, QWidget* background) : QObject(background), host_(host), background_(background) {
        host->installEventFilter(this);
        background->setGeometry(host->rect());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == host_ && event->type() == QEvent::Resize && background_) {
            background_->setGeometry(host_->rect());
        }
        return false;
    }

private:
    QPointer<QWidget> host_;
    QPointer<QWidget> background_;
};

} // namespace

void placeViewBehind(QWidget* host, QWidget* background) {
    // Reparenting hides a widget in Qt, hence the show() at the end.
    background->setParent(host);
    background->setAttribute(Qt::WA_TransparentForMouseEvents);
    new BackgroundViewFitter(host, background);
    background->lower();
    background->show();
}

} // namespace Utils
