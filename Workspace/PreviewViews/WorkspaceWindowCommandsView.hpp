#pragma once

#include "Workspace/Preview/WorkspaceWindowCommandsModel.hpp"
#include "Workspace/PreviewViews/TemplateOperationEditors.hpp"

#include "Platform/SwiftUI/Binding.hpp"
#include "Platform/SwiftUI/EnvironmentValues.hpp"

#include <QWidget>

#include <functional>
#include <memory>

class NSPopover;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace Workspace {

class WorkspaceWindowScriptHelpView;

// The sheet that shows a window's app template (view mode) or creates or edits a custom one. It writes nothing
// itself: a save goes through the template catalog, and only a successful one points the window's open
// arguments at the saved file and dismisses the sheet.
class WorkspaceWindowCommandsView final : public QWidget {
public:
    WorkspaceWindowCommandsView(SwiftUI::Binding<AXWindowSnapshot> window, const std::string& appName,
                                bool createsTemplate, bool isEditable, std::function<void()> dismiss,
                                QWidget* parent = nullptr);
    ~WorkspaceWindowCommandsView() override;

    void setColorScheme(SwiftUI::ColorScheme scheme);
    WorkspaceWindowCommandsModel& model() { return model_; }
    QString title() const;

    // Form controls: null in view mode.
    QLineEdit* nameField() const { return nameField_; }
    QPlainTextEdit* bundleIdentifiersField() const { return bundleIdentifiersField_; }
    QPushButton* argumentPolicySegment(AppTemplate::ArgumentPolicy policy) const;
    LaunchApplicationEditor* launchApplicationEditor() const { return launchEditor_; }
    OpenNewWindowEditor* openNewWindowEditor() const { return openNewWindowEditor_; }
    QPushButton* saveButton() const { return saveButton_; }
    // View mode: the template's text, or the notice that it could not be read.
    QWidget* templateTextView() const { return templateText_; }

    QLabel& saveErrorLabel() const { return *saveErrorLabel_; }
    QPushButton& scriptHelpButton() const { return *helpButton_; }
    QPushButton& repositoryButton() const { return *repositoryButton_; }
    // "Cancel" in the form modes, "Close" in view mode.
    QPushButton& dismissButton() const { return *dismissButton_; }
    bool showsScriptHelp() const { return showsScriptHelp_; }
    // The popover of the script variables, below the help button (while the view is in a window of ours).
    const std::shared_ptr<NSPopover>& scriptHelpPopover() const { return helpPopover_; }
    WorkspaceWindowScriptHelpView* scriptHelpPanel() const;

    void saveCustomTemplate();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildForm(QWidget& content);
    void showSaveError();
    void toggleScriptHelp();
    void setShowsScriptHelp(bool shows);

    SwiftUI::Binding<AXWindowSnapshot> window_;
    WorkspaceWindowCommandsModel model_;
    std::function<void()> dismiss_;
    SwiftUI::ColorScheme colorScheme_ = SwiftUI::ColorScheme::light;

    QLineEdit* nameField_ = nullptr;
    QPlainTextEdit* bundleIdentifiersField_ = nullptr;
    std::vector<QPushButton*> policySegments_;
    LaunchApplicationEditor* launchEditor_ = nullptr;
    OpenNewWindowEditor* openNewWindowEditor_ = nullptr;
    QWidget* templateText_ = nullptr;
    QLabel* saveErrorLabel_ = nullptr;
    QPushButton* helpButton_ = nullptr;
    QPushButton* repositoryButton_ = nullptr;
    QPushButton* dismissButton_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    bool showsScriptHelp_ = false;
    std::shared_ptr<NSPopover> helpPopover_;
};

} // namespace Workspace
