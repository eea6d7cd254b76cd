#pragma once

#include "Platform/Concurrency/Task.hpp"
#include "Platform/SwiftUI/Color.hpp"
#include "WindowTools/Applications/ApplicationInfo.hpp"
#include "Workspace/CreateFlow/Views/CreateFlowViewSupport.hpp"
#include "Workspace/ProfilesEditor/WorkspaceCUResult.hpp"
#include "Workspace/Store/WorkspaceDisplaySnapshot.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;

namespace Utils {
class ShortcutFriendlyTextFieldHost;
struct ShortcutFriendlyTextFieldRepresentable;
}

namespace Workspace {

class WorkspaceCUViewModel;
class WorkspaceCULanesView;
class WorkspaceStore;
class WSSFSymbolPicker;

// The footer of the panel: a caption, Cancel and the default-action button.
class WorkspaceCUFooter final : public QWidget {
public:
    WorkspaceCUFooter(std::function<void()> cancel, std::function<void()> confirm, QWidget* parent = nullptr);

    void setValues(std::optional<std::string> scopeSummary, const std::string& primaryTitle, bool isPrimaryEnabled);
    QLabel* summaryLabel() const { return summary_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* primaryButton() const { return primary_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* summary_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* primary_ = nullptr;
};

// The header: the symbol button and the name field, whose placeholder is the default name.
class WorkspaceCreateHeader final : public QWidget {
public:
    struct Bindings {
        std::function<std::string()> name;
        std::function<void(std::string)> setName;
        std::function<std::optional<std::string>()> symbol;
        std::function<void(std::optional<std::string>)> setSymbol;
        std::function<std::optional<SwiftUI::Color>()> color;
        std::function<void(std::optional<SwiftUI::Color>)> setColor;
    };

    explicit WorkspaceCreateHeader(Bindings bindings, QWidget* parent = nullptr);

    void setDefaultWorkspaceName(const std::string& name);
    const std::string& defaultWorkspaceName() const { return defaultWorkspaceName_; }
    bool isFocused() const { return focused_; }
    void setFocused(bool focused);
    bool isHovered() const { return hovered_; }
    void setHovered(bool hovered);
    // The name field's decorations as their spring has them now: the fill's opacity (0.1 while hovered or
    // focused) and the accent border's (1 while focused).
    double nameFieldFillOpacity() const { return fillLook_.value(); }
    double nameFieldBorderOpacity() const { return borderLook_.value(); }
    // The name field shows the bound name again.
    void refreshName();
    WSSFSymbolPicker* symbolButton() const { return symbolButton_; }
    Utils::ShortcutFriendlyTextFieldHost* nameField() const { return nameField_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Utils::ShortcutFriendlyTextFieldRepresentable nameFieldValue();
    void updateField();
    void updateLook();

    Bindings bindings_;
    std::string defaultWorkspaceName_;
    bool focused_ = false;
    bool hovered_ = false;
    CreateFlowAnimatedValue fillLook_;
    CreateFlowAnimatedValue borderLook_;
    WSSFSymbolPicker* symbolButton_ = nullptr;
    Utils::ShortcutFriendlyTextFieldHost* nameField_ = nullptr;
};

// The content of the create panel: header, lanes of live desktops, footer. It starts the captures, infers a name
// from the chosen desktops' applications and records the chosen desktops into a new profile. Main thread.
class WorkspaceCreateView final : public QWidget {
public:
    static constexpr int width = 780;
    static constexpr double minimumLanesHeight = 250;

    WorkspaceCreateView(std::shared_ptr<WorkspaceCUViewModel> model, std::shared_ptr<WorkspaceStore> store,
                        std::vector<WorkspaceDisplaySnapshot> initialDisplays, QWidget* parent = nullptr);
    ~WorkspaceCreateView() override;

    void setOnCancel(std::function<void()> action) { onCancel_ = std::move(action); }
    void setOnComplete(std::function<void(WorkspaceCUResult)> action) { onComplete_ = std::move(action); }

    const std::shared_ptr<WorkspaceCUViewModel>& model() const { return model_; }
    const std::string& workspaceName() const { return workspaceName_; }
    void setWorkspaceName(std::string name);
    const std::optional<std::string>& sfsymbol() const { return sfsymbol_; }
    const std::optional<SwiftUI::Color>& symbolColor() const { return symbolColor_; }
    bool isSaving() const { return isSaving_; }
    bool hasLoadedLiveSpaces() const { return hasLoadedLiveSpaces_; }
    const std::optional<std::string>& inferredWorkspaceName() const { return inferredWorkspaceName_; }
    std::string defaultWorkspaceName() const;
    std::string resolvedWorkspaceName() const;
    // The scroll area's ideal height: the padded lanes' measured height, at least 250 points.
    double lanesIdealHeight() const;
    CreateFlowMeasuredScrollArea* lanesScrollView() const { return lanesScroll_; }

    WorkspaceCreateHeader* header() const { return header_; }
    WorkspaceCULanesView* lanes() const { return lanes_; }
    WorkspaceCUFooter* footer() const { return footer_; }

    // The default action: starts a save unless one runs.
    void confirm();
    // The view is on screen: starts the first capture and the polling once.
    void appear();
    const std::function<void(WorkspaceCUResult)>& onComplete() const { return onComplete_; }

    // A save: validate, record, report. Runs on after the view is gone; a cancelled run that recorded nothing
    // reports nothing.
    struct SaveRequest {
        std::shared_ptr<WorkspaceCUViewModel> model;
        std::shared_ptr<WorkspaceStore> store;
        std::string name;
        std::optional<std::string> sfsymbol;
        std::optional<SwiftUI::Color> symbolColor;
        std::function<void(WorkspaceCUResult)> onComplete;
    };
    static Concurrency::Task<void> save(SaveRequest request);

protected:
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void startLoading();
    void observeModel();
    void refreshFromModel();
    void refreshFooter();
    void setSaving(bool saving);

    std::shared_ptr<WorkspaceCUViewModel> model_;
    std::shared_ptr<WorkspaceStore> store_;
    std::vector<WorkspaceDisplaySnapshot> initialDisplays_;
    std::function<void()> onCancel_;
    std::function<void(WorkspaceCUResult)> onComplete_;
    std::string workspaceName_;
    std::optional<std::string> sfsymbol_;
    std::optional<SwiftUI::Color> symbolColor_;
    bool isSaving_ = false;
    bool hasLoadedLiveSpaces_ = false;
    std::optional<std::string> inferredWorkspaceName_;
    std::optional<std::vector<WindowTools::ApplicationInfo>> observedApplications_;
    WorkspaceCreateHeader* header_ = nullptr;
    WorkspaceCULanesView* lanes_ = nullptr;
    CreateFlowMeasuredScrollArea* lanesScroll_ = nullptr;
    WorkspaceCUFooter* footer_ = nullptr;
    // The framework ends a view's tasks with the view.
    CreateFlowViewTask loading_;
    CreateFlowViewTask saving_;
};

} // namespace Workspace
