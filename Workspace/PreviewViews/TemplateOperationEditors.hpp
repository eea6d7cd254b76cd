#pragma once

#include "Workspace/Preview/TemplateOperationEditorRules.hpp"

#include "Platform/SwiftUI/Binding.hpp"

#include <QWidget>

#include <string>
#include <type_traits>

class QComboBox;
class QLabel;
class QPlainTextEdit;

namespace Workspace {

// A monospaced script field with a placeholder shown while it is empty.
class ScriptTextEditor final : public QWidget {
public:
    static constexpr int idealHeight = 100;
    static constexpr int maximumHeight = 200;

    explicit ScriptTextEditor(QWidget* parent = nullptr);

    QPlainTextEdit& editor() { return *editor_; }
    // Leaves the cursor alone when the text is already shown.
    void showText(const std::string& text);
    void setPrompt(const char* prompt);
    QString prompt() const;
    QSize sizeHint() const override;

private:
    QPlainTextEdit* editor_ = nullptr;
};

// The header (title and mode menu) and the script of one template operation, written straight through the
// binding. `Rules` reads and writes the operation (one of the two editors' rules).
template <class Rules> class TemplateOperationEditor final : public QWidget {
public:
    using Operation = std::remove_cvref_t<decltype(Rules::modes().front().value)>;

    explicit TemplateOperationEditor(SwiftUI::Binding<Operation> action, QWidget* parent = nullptr);

    QComboBox& modeMenu() { return *menu_; }
    ScriptTextEditor& scriptEditor() { return *script_; }
    // Shows the bound value again.
    void refresh();

private:
    SwiftUI::Binding<Operation> action_;
    QComboBox* menu_ = nullptr;
    ScriptTextEditor* script_ = nullptr;
    bool showing_ = false;
};

using LaunchApplicationEditor = TemplateOperationEditor<LaunchApplicationEditorRules>;
using OpenNewWindowEditor = TemplateOperationEditor<OpenNewWindowEditorRules>;

extern template class TemplateOperationEditor<LaunchApplicationEditorRules>;
extern template class TemplateOperationEditor<OpenNewWindowEditorRules>;

} // namespace Workspace
