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

// A monospaced script field on the text background, with its prompt over it while it is empty.
class ScriptTextEditor final : public QWidget {
public:
    static constexpr int idealHeight = 100;
    static constexpr int maximumHeight = 200;
    static constexpr double cornerRadius = 6;
    // The text background's opacity behind the field.
    static constexpr double backgroundOpacity = 0.66;
    // Room around the text (horizontal, vertical), and around the prompt.
    static constexpr int editorHorizontalPadding = 3;
    static constexpr int editorVerticalPadding = 8;
    static constexpr int promptHorizontalPadding = 8;
    static constexpr int promptVerticalPadding = 7;

    explicit ScriptTextEditor(QWidget* parent = nullptr);

    QPlainTextEdit& editor() { return *editor_; }
    // The prompt shown over the field while it is empty.
    QLabel& promptLabel() { return *prompt_; }
    // Leaves the cursor alone when the text is already shown.
    void showText(const std::string& text);
    void setPrompt(const char* prompt);
    QString prompt() const;
    QSize sizeHint() const override;

    // What it draws behind and around the text, in the appearance it is drawn in.
    QColor backgroundColor() const;
    QColor strokeColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placePrompt();

    QPlainTextEdit* editor_ = nullptr;
    QLabel* prompt_ = nullptr;
};

// The header (title and mode menu) and the script of one template operation, written straight through the
// binding. `Rules` reads and writes the operation (one of the two editors' rules).
template <class Rules> class TemplateOperationEditor final : public QWidget {
public:
    using Operation = std::remove_cvref_t<decltype(Rules::modes().front().value)>;

    explicit TemplateOperationEditor(SwiftUI::Binding<Operation> action, QWidget* parent = nullptr);

    // The menu is drawn at this share of its size, its trailing edge kept.
    static constexpr double modeMenuScale = 0.85;

    QComboBox& modeMenu() { return *menu_; }
    QLabel& titleLabel() { return *title_; }
    ScriptTextEditor& scriptEditor() { return *script_; }
    // Shows the bound value again.
    void refresh();

private:
    SwiftUI::Binding<Operation> action_;
    QComboBox* menu_ = nullptr;
    QLabel* title_ = nullptr;
    ScriptTextEditor* script_ = nullptr;
    bool showing_ = false;
};

using LaunchApplicationEditor = TemplateOperationEditor<LaunchApplicationEditorRules>;
using OpenNewWindowEditor = TemplateOperationEditor<OpenNewWindowEditorRules>;

extern template class TemplateOperationEditor<LaunchApplicationEditorRules>;
extern template class TemplateOperationEditor<OpenNewWindowEditorRules>;

} // namespace Workspace
