#pragma once

#include "KeyboardShortcuts/Views/ShortcutsRecorder.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"

#include <memory>
#include <optional>
#include <string>

class QLabel;

namespace KeyboardShortcuts {

// A recorder for a name: it shows the name's stored shortcut (loaded when shown, and again whenever the registry
// announces a change of that very name), stores what the user picks through the registry, and runs every check
// but a caller's rule. With a title it is a labelled row. Drawn at opacity 0.8 while disabled.
class ShortcutsNameRecorder : public NSView {
public:
    ShortcutsNameRecorder(std::optional<std::string> title, Name name, ShortcutsRecorder::OnChange onChange = nullptr,
                          QWidget* parent = nullptr);
    ShortcutsNameRecorder(Name name, ShortcutsRecorder::OnChange onChange, QWidget* parent = nullptr)
        : ShortcutsNameRecorder(std::nullopt, std::move(name), std::move(onChange), parent) {}
    ~ShortcutsNameRecorder() override;

    ShortcutsRecorder* recorder() const { return recorder_; }
    const std::optional<Shortcut>& shortcut() const { return *shortcut_; }
    double opacity() const;
    QLabel* titleLabel() const { return title_; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void load();
    void applyEnabledState();

    Name name_;
    std::shared_ptr<std::optional<Shortcut>> shortcut_ = std::make_shared<std::optional<Shortcut>>();
    QLabel* title_ = nullptr;
    ShortcutsRecorder* recorder_;
    double opacity_ = 1;
    Foundation::NotificationCenter::ObserverToken observer_;
};

} // namespace KeyboardShortcuts
