/*
 * Shows the updater's progress in one small window. Each state the updater publishes reaches
 * `display`, which turns it into texts through `updateWindowTexts` and rebuilds the labels and
 * buttons from them. A click travels the other way: `press` looks at the stored state and at
 * whether the title is the last button, then starts the install, asks for a relaunch or closes.
 * The order of the button titles is therefore a contract between the text table and `press`.
 * `DeskloomUpdateWindow::show` puts the view into a window and connects closing and relaunching.
 */
#include "Deskloom/Views/DeskloomUpdateWindow.hpp"

#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/AppKit/Views/NSWindow+Views.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Foundation/Formatting/LocalizedString.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace Deskloom {

using Phase = DeskloomUpdater::Phase;

// The affirmative button must stay last in each list: `display` makes it the default and `press`
// recognises it by that position, not by its wording. An empty list, as while installing, leaves
// the user nothing to press.
DeskloomUpdateWindowTexts updateWindowTexts(const DeskloomUpdater::State& state) {
    auto text = [](const char* key) { return Foundation::localizedString(key); };
    // Not every state carries an item; without one the version is empty and the texts that insert
    // it simply have a gap there.
    auto version = state.item ? state.item->version : std::string();
    switch (state.phase) {
    case Phase::idle:
    case Phase::checking:
        return {text("Checking for updates…"), "", {text("Cancel")}};
    case Phase::upToDate:
        return {text("You're up to date!"), text("Deskloom is the newest version available."), {text("OK")}};
    case Phase::updateFound:
        return {text("A new version of Deskloom is available!"),
                Foundation::localizedFormat("Deskloom %@ is available. Would you like to install it now?",
                                            {version}),
                {text("Later"), text("Install Update")}};
    case Phase::installing:
        return {text("Installing update…"), version, {}};
    case Phase::installed:
        return {text("Update installed"),
                Foundation::localizedFormat("Deskloom %@ is ready. Relaunch to use it.", {version}),
                {text("Later"), text("Relaunch")}};
    case Phase::failed:
        return {text("Update failed"), state.message, {text("OK")}};
    case Phase::unavailable:
        return {text("Cannot check for updates"), state.message, {text("OK")}};
    }
    // Reached only by a value outside the enumeration, since each phase returns above.
    return {};
}

DeskloomUpdateView::DeskloomUpdateView(std::shared_ptr<DeskloomUpdater> updater, QWidget* parent)
    : QWidget(parent), updater_(std::move(updater)), title_(new QLabel(this)), message_(new QLabel(this)),
      buttonRow_(new QWidget(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    QFont bold = title_->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() + 2);
    title_->setFont(bold);
    message_->setWordWrap(true);
    layout->addWidget(title_);
    layout->addWidget(message_);
    layout->addStretch();
    auto* row = new QHBoxLayout(buttonRow_);
    row->setContentsMargins(0, 0, 0, 0);
    // The stretch comes first in the row, so buttons added after it sit at the right edge.
    row->addStretch();
    layout->addWidget(buttonRow_);
    resize(420, 150);
    // Subscribing comes last because a state may be delivered as soon as the sink is attached, and
    // `display` needs the labels and the button row in place.
    subscription_ =
        updater_->statePublisher().sink([this](const DeskloomUpdater::State& state) { display(state); });
}

void DeskloomUpdateView::display(const DeskloomUpdater::State& state) {
    state_ = state;
    texts_ = updateWindowTexts(state);
    title_->setText(QString::fromStdString(texts_.title));
    message_->setText(QString::fromStdString(texts_.message));
    message_->setVisible(!texts_.message.empty());
    // A button may be the one whose click brought this state: it goes once its signal has returned.
    for (auto* button : buttons_) {
        button->hide();
        // Buttons are taken out singly, which leaves the leading stretch in the layout for the
        // next set.
        buttonRow_->layout()->removeWidget(button);
        button->deleteLater();
    }
    buttons_.clear();
    for (const auto& title : texts_.buttons) {
        auto* button = new QPushButton(QString::fromStdString(title), buttonRow_);
        buttonRow_->layout()->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, this, [this, title] { press(title); });
        buttons_.push_back(button);
    }
    if (!buttons_.empty()) {
        buttons_.back()->setDefault(true);
    }
}

// Works on titles as shown, that is, after localization. In `updateFound`, "Install Update" is
// last and starts the install, while "Later" matches no special case and falls through to closing.
bool DeskloomUpdateView::press(const std::string& title) {
    if (std::find(texts_.buttons.begin(), texts_.buttons.end(), title) == texts_.buttons.end()) {
        return false;
    }
    if (state_.phase == Phase::updateFound && title == texts_.buttons.back() && state_.item) {
        // The closure has its own reference to the updater and its own copy of the item, because
        // `state_` is overwritten as soon as the next state is displayed. The window stays open
        // and follows the install.
        Concurrency::spawn(Concurrency::MainActor::shared(),
                           [updater = updater_, item = *state_.item]() -> Concurrency::Task<void> {
                               co_await updater->installUpdate(item);
                           });
        return true;
    }
    // Relaunching does not close the window here; what happens next is up to `onRelaunch`.
    if (state_.phase == Phase::installed && title == texts_.buttons.back()) {
        if (onRelaunch) {
            onRelaunch();
        }
        return true;
    }
    // "Cancel" ends the check as well as the window.
    if (state_.phase == Phase::checking) {
        updater_->cancelCheck();
    }
    if (onClose) {
        onClose();
    }
    return true;
}

std::shared_ptr<NSWindow> DeskloomUpdateWindow::show(std::shared_ptr<DeskloomUpdater> updater,
                                                     std::function<void()> onRelaunch) {
    static std::weak_ptr<NSWindow> shown;
    // A window still on screen is brought forward with the view and handlers it has, and this
    // call's arguments go unused. A closed one is replaced by a new window.
    if (auto window = shown.lock(); window && window->isVisible()) {
        window->makeKeyAndOrderFront();
        return window;
    }
    auto window =
        NSWindow::make(CGRectMake(0, 0, 420, 150), NSWindowStyleMaskTitled | NSWindowStyleMaskClosable);
    window->setIdentifier("Deskloom Updates");
    window->setTitle("Deskloom");
    window->setReleasedWhenClosed(false);
    auto* view = new DeskloomUpdateView(std::move(updater));
    // The view's handler holds the window weakly, as a strong reference from the window's own
    // content would keep the window alive for good.
    std::weak_ptr<NSWindow> weakWindow = window;
    view->onClose = [weakWindow] {
        if (auto window = weakWindow.lock()) {
            window->close();
        }
    };
    view->onRelaunch = std::move(onRelaunch);
    NSWindowSetContentView(*window, view);
    window->center();
    NSApplication::shared().activateIgnoringOtherApps(true);
    window->makeKeyAndOrderFront();
    shown = window;
    return window;
}

} // namespace Deskloom
