#pragma once

#include "Deskloom/MenuBar/DeskloomMenuBarActionHandler.hpp"
#include "Deskloom/MenuBar/DeskloomMenuBarRowModels.hpp"
#include "Platform/Combine/Core/AnyCancellable.hpp"
#include "Platform/AppKit/Views/NSView.hpp"
#include "Platform/SwiftUI/EnvironmentValues.hpp"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Workspace {
class WorkspaceStore;
}

namespace Deskloom {

class DeskloomPreferences;
class DeskloomMenuBarProfileMenuAnchor;
class DeskloomMenuBarStashMenuAnchor;

// The rounded background of the panel's column and of its submenus: glass from macOS 26 on, the regular material
// before.
void applyDeskloomMenuBarBackground(QWidget* view);

// A command row: the label, the shortcut text at the trailing edge, the menu-style highlight under the pointer; it
// acts on a single click, or on its keyboard shortcut while its window is key, and closes any open submenu when the
// pointer enters it.
class DeskloomMenuButton final : public NSView {
public:
    DeskloomMenuButton(std::function<void()> action, QWidget* label, std::optional<std::string> shortcut,
                       QWidget* parent = nullptr);

    void setShortcut(std::optional<std::string> shortcut);
    std::optional<std::string> shortcut() const;
    QString labelText() const;
    // Runs the action as a click does.
    void click();
    // The key (its character, as typed without modifiers) and the exact modifiers that run the action while the
    // row's window is key, with no menu in between.
    void setKeyboardShortcut(std::string key, NSEventModifierFlags modifiers);
    bool performKeyEquivalent(const NSEvent& event) override;

    static constexpr int rowHeight = 28;

    // A label of a symbol in a frame `symbolWidth` points wide (none: the text alone), `spacing` points, and a text.
    static QWidget* makeLabel(const std::optional<std::string>& symbolName, const std::string& text,
                              int symbolWidth = 16, int spacing = 10);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> action_;
    QPointer<QWidget> label_;
    QLabel* shortcut_ = nullptr;
    bool pressed_ = false;
    std::string keyEquivalent_;
    NSEventModifierFlags keyEquivalentModifiers_ = 0;
};

// One profile's row: tile, name, full-restore mark, shortcut badge and chevron. It has no click of its own; its
// submenu opens when the pointer rests on it, and it highlights exactly while that submenu is open.
class DeskloomMenuBarProfileRow final : public QWidget {
public:
    DeskloomMenuBarProfileRow(DeskloomMenuBarProfileRowModel model,
                              std::shared_ptr<const DeskloomMenuBarProfileActionHandling> actions,
                              QWidget* parent = nullptr);

    const DeskloomMenuBarProfileRowModel& model() const { return model_; }
    bool isHovered() const { return isHovered_; }
    // Written only through the submenu's presentation binding.
    void setHovered(bool hovered);
    DeskloomMenuBarProfileMenuAnchor* anchor() const { return anchor_; }
    QString titleText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DeskloomMenuBarProfileRowModel model_;
    bool isHovered_ = false;
    DeskloomMenuBarProfileMenuAnchor* anchor_ = nullptr;
    QLabel* title_ = nullptr;
};

// The stashed workspace's amber card; a click resumes the stash, resting on it opens the stash submenu.
class DeskloomMenuBarStashRow final : public QWidget {
public:
    DeskloomMenuBarStashRow(DeskloomMenuBarStashRowModel model,
                            std::shared_ptr<const DeskloomMenuBarStashActionHandling> actions,
                            QWidget* parent = nullptr);

    const DeskloomMenuBarStashRowModel& model() const { return model_; }
    bool isHovered() const { return isHovered_; }
    void setHovered(bool hovered);
    DeskloomMenuBarStashMenuAnchor* anchor() const { return anchor_; }
    void click();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    DeskloomMenuBarStashRowModel model_;
    std::shared_ptr<const DeskloomMenuBarStashActionHandling> actions_;
    bool isHovered_ = false;
    DeskloomMenuBarStashMenuAnchor* anchor_ = nullptr;
};

// The panel's content: the profiles (or the empty state), the stash when there is one, and the fixed commands.
// It follows the store, its restorer and the preferences, also while hidden; rows are rebuilt only when what they
// show changes.
class DeskloomMenuBarView final : public QWidget {
public:
    DeskloomMenuBarView(std::shared_ptr<Workspace::WorkspaceStore> store, DeskloomPreferences& preferences,
                        std::shared_ptr<const DeskloomMenuBarActionHandling> actions, QWidget* parent = nullptr);
    ~DeskloomMenuBarView() override;

    static constexpr int columnWidth = 280;
    static constexpr int padding = 5;

    const DeskloomMenuBarViewModel& model() const { return model_; }
    std::vector<DeskloomMenuBarProfileRow*> profileRows() const;
    DeskloomMenuBarStashRow* stashRow() const { return stashRow_; }
    // The list's scroll view; null while the empty state shows.
    QScrollArea* profileList() const { return list_; }
    QWidget* emptyState() const { return emptyState_; }
    std::vector<DeskloomMenuButton*> commandRows() const;

    // Reads the store, restorer and preferences again and updates what changed.
    void refresh();

private:
    void observe();
    void apply(DeskloomMenuBarViewModel model);
    void rebuildProfiles();
    void rebuildStash();
    static void closeSubmenusBelow(QWidget& container);

    std::weak_ptr<Workspace::WorkspaceStore> store_;
    DeskloomPreferences& preferences_;
    std::shared_ptr<const DeskloomMenuBarActionHandling> actions_;
    DeskloomMenuBarViewModel model_;
    bool built_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    Combine::AnyCancellable preferencesSubscription_;

    QWidget* column_ = nullptr;
    QVBoxLayout* profilesBlock_ = nullptr;
    QScrollArea* list_ = nullptr;
    QWidget* emptyState_ = nullptr;
    QVBoxLayout* stashBlock_ = nullptr;
    DeskloomMenuBarStashRow* stashRow_ = nullptr;
    DeskloomMenuButton* stashCommand_ = nullptr;
    std::vector<DeskloomMenuButton*> commands_;
};

} // namespace Deskloom
