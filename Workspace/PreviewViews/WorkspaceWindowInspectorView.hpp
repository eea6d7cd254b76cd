#pragma once

#include "Workspace/Store/AXWindowSnapshot.hpp"
#include "Workspace/Templates/AppTemplate.hpp"

#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "Platform/SwiftUI/Binding.hpp"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

class QActionGroup;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMessageBox;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace Utils {
class HoverViewModifier;
}

namespace Workspace {

class WorkspaceWindowArgumentsEditor;

// The inspector of one recorded window: its application and recorded state, the template that reopens it, and
// its open arguments. It changes nothing but the window's open arguments, through the host's binding; read-only,
// it only shows. The host calls `refresh` when the window changes elsewhere.
class WorkspaceWindowInspectorView final : public QWidget {
public:
    struct TemplateSelection {
        std::string path;
        friend bool operator==(const TemplateSelection&, const TemplateSelection&) = default;
    };

    WorkspaceWindowInspectorView(SwiftUI::Binding<AXWindowSnapshot> window, bool isEditable,
                                 std::function<void()> close, std::function<void(bool)> showCommands,
                                 int templateCatalogRevision = 0, QWidget* parent = nullptr);
    ~WorkspaceWindowInspectorView() override;

    // The host's count of closed command sheets: a new number reloads the templates.
    void setTemplateCatalogRevision(int revision);
    // Shows the bound window again (and reloads the templates when its open arguments changed).
    void refresh();

    const std::vector<AppTemplate>& templates() const { return templates_; }
    const std::optional<std::string>& directoryError() const { return directoryError_; }

    std::optional<std::string> statusText() const;
    std::string templateRowTitle(const AppTemplate& row) const;
    std::optional<TemplateSelection> templateSelection() const;
    void setTemplateSelection(const std::optional<TemplateSelection>& selection);
    std::string singleArgument() const;
    void setSingleArgument(const std::string& text);
    std::string templateButtonTitle() const;
    void openTemplateCommands();
    void openCustomTemplatesFolder();

    // Widgets, for the host's layout and for tests.
    QLabel& nameLabel() const { return *nameLabel_; }
    QLabel& statusLabel() const { return *statusLabel_; }
    QToolButton& templateMenuButton() const { return *menuButton_; }
    QMenu& templateMenu() const { return *menu_; }
    QCheckBox& argumentCheckbox() const { return *argumentCheckbox_; }
    // Null unless arguments are on and the template takes one argument.
    QLineEdit* singleArgumentField() const { return singleArgumentField_; }
    // Null unless arguments are on and the template takes many.
    WorkspaceWindowArgumentsEditor* argumentsEditor() const { return argumentsEditor_; }
    // Null without a footer.
    QPushButton* templateButton() const { return templateButton_; }
    QWidget* footer() const { return footer_; }
    QFrame* footerDivider() const { return footerDivider_; }
    QToolButton* closeButton() const { return closeButton_; }
    // The close button's hover highlight.
    Utils::HoverViewModifier* closeButtonHover() const { return closeHover_; }
    static constexpr double closeButtonCornerRadius = 8;
    static constexpr int footerPadding = 10;
    static constexpr int footerDividerOverhang = 12;
    QMessageBox* directoryAlert() const { return alert_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Derived {
        std::string bundleIdentifier;
        std::optional<AppTemplate> matching;
        std::optional<AppTemplate> officialMatching;
        std::optional<std::string> matchingPath;
    };
    Derived derive(const AXWindowSnapshot& window) const;
    void reloadTemplates(bool clearingCache);
    void rebuildMenu();
    void rebuildArguments(const AXWindowSnapshot& window);
    void writeOpenArgs(const std::function<void(AppOpenNewWindowArgs&)>& change);
    void showDirectoryError();

    SwiftUI::Binding<AXWindowSnapshot> window_;
    bool isEditable_;
    std::function<void()> close_;
    std::function<void(bool)> showCommands_;
    int templateCatalogRevision_;
    std::vector<AppTemplate> templates_;
    std::optional<std::string> directoryError_;
    std::optional<AppOpenNewWindowArgs> shownOpenArgs_;
    // What decides which argument editor shows.
    std::optional<std::tuple<Foundation::UUID, bool, bool>> shownArgumentsKind_;
    std::optional<Foundation::NotificationCenter::ObserverToken> activation_;

    QLabel* icon_ = nullptr;
    QLabel* nameLabel_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QToolButton* menuButton_ = nullptr;
    QMenu* menu_ = nullptr;
    QActionGroup* picker_ = nullptr;
    QCheckBox* argumentCheckbox_ = nullptr;
    QVBoxLayout* argumentsColumn_ = nullptr;
    QLineEdit* singleArgumentField_ = nullptr;
    WorkspaceWindowArgumentsEditor* argumentsEditor_ = nullptr;
    QWidget* footer_ = nullptr;
    QFrame* footerDivider_ = nullptr;
    QPushButton* templateButton_ = nullptr;
    QToolButton* closeButton_ = nullptr;
    Utils::HoverViewModifier* closeHover_ = nullptr;
    QMessageBox* alert_ = nullptr;
};

} // namespace Workspace
