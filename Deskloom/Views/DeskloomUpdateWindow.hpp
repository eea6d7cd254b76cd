#pragma once

#include "Deskloom/Updates/DeskloomUpdater.hpp"
#include "Platform/Combine/Core/AnyCancellable.hpp"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class NSWindow;

namespace Deskloom {

// What the update window says in a state: its title, its message and its buttons, the default one last.
struct DeskloomUpdateWindowTexts {
    std::string title;
    std::string message;
    std::vector<std::string> buttons;
    friend bool operator==(const DeskloomUpdateWindowTexts&, const DeskloomUpdateWindowTexts&) = default;
};
DeskloomUpdateWindowTexts updateWindowTexts(const DeskloomUpdater::State& state);

// The content of the update window: it follows the updater's state and offers what fits it (install, close,
// relaunch, cancel the check). Relaunching is the application's business: `onRelaunch`.
class DeskloomUpdateView final : public QWidget {
public:
    explicit DeskloomUpdateView(std::shared_ptr<DeskloomUpdater> updater, QWidget* parent = nullptr);

    std::function<void()> onClose;
    std::function<void()> onRelaunch;

    const DeskloomUpdateWindowTexts& texts() const { return texts_; }
    // Presses the button with that title; false when there is none.
    bool press(const std::string& title);
    // Shows a state; the updater's states arrive here.
    void display(const DeskloomUpdater::State& state);

private:
    std::shared_ptr<DeskloomUpdater> updater_;
    DeskloomUpdater::State state_;
    DeskloomUpdateWindowTexts texts_;
    QLabel* title_;
    QLabel* message_;
    QWidget* buttonRow_;
    std::vector<QPushButton*> buttons_;
    Combine::AnyCancellable subscription_;
};

// The window for a check the user asked for ("Deskloom Updates", one at a time).
class DeskloomUpdateWindow {
public:
    static std::shared_ptr<NSWindow> show(std::shared_ptr<DeskloomUpdater> updater,
                                          std::function<void()> onRelaunch);
};

} // namespace Deskloom
