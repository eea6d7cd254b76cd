#include "Workspace/PreviewViews/TemplateOperationEditors.hpp"

#include "Workspace/Resources/WorkspaceResourceBundle.hpp"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <type_traits>

namespace Workspace {

namespace {

QString operationEditorText(const char* key) {
    return QString::fromStdString(WorkspaceResourceBundle::localizedString(key));
}

// The bold title, space, then the menu of modes.
template <class Operation>
QComboBox* addOperationHeader(QWidget& editor, QVBoxLayout& column, const char* title,
                              const std::vector<TemplateOperationMode<Operation>>& modes) {
    auto* header = new QHBoxLayout();
    header->setSpacing(2);
    auto* label = new QLabel(operationEditorText(title), &editor);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    header->addWidget(label);
    header->addStretch();
    auto* menu = new QComboBox(&editor);
    for (const auto& mode : modes) {
        menu->addItem(operationEditorText(mode.label));
    }
    header->addWidget(menu);
    column.addLayout(header);
    return menu;
}

template <class Operation>
int modeIndex(const std::vector<TemplateOperationMode<Operation>>& modes, const Operation& mode) {
    for (std::size_t index = 0; index < modes.size(); ++index) {
        if (modes[index].value == mode) {
            return static_cast<int>(index);
        }
    }
    return -1;
}

} // namespace

ScriptTextEditor::ScriptTextEditor(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    editor_ = new QPlainTextEdit(this);
    editor_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    editor_->setTabChangesFocus(false);
    layout->addWidget(editor_);
    setMaximumHeight(maximumHeight);
}

void ScriptTextEditor::showText(const std::string& text) {
    const auto shown = QString::fromStdString(text);
    if (editor_->toPlainText() != shown) {
        editor_->setPlainText(shown);
    }
}

void ScriptTextEditor::setPrompt(const char* prompt) {
    editor_->setPlaceholderText(prompt ? QString::fromUtf8(prompt) : QString());
}

QString ScriptTextEditor::prompt() const { return editor_->placeholderText(); }

QSize ScriptTextEditor::sizeHint() const { return {QWidget::sizeHint().width(), idealHeight}; }

namespace {

template <class Rules> constexpr const char* operationEditorTitle() {
    if constexpr (std::is_same_v<Rules, LaunchApplicationEditorRules>) {
        return "Launch Application";
    } else {
        return "Open New Window";
    }
}

} // namespace

template <class Rules>
TemplateOperationEditor<Rules>::TemplateOperationEditor(SwiftUI::Binding<Operation> action, QWidget* parent)
    : QWidget(parent), action_(std::move(action)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    menu_ = addOperationHeader(*this, *column, operationEditorTitle<Rules>(), Rules::modes());
    script_ = new ScriptTextEditor(this);
    column->addWidget(script_);
    QObject::connect(menu_, &QComboBox::activated, this, [this](int index) {
        const auto& modes = Rules::modes();
        if (index >= 0 && static_cast<std::size_t>(index) < modes.size()) {
            action_.set(Rules::choosingMode(action_.get(), modes[index].value));
            refresh();
        }
    });
    QObject::connect(&script_->editor(), &QPlainTextEdit::textChanged, this, [this] {
        if (!showing_) {
            action_.set(Rules::typing(action_.get(), script_->editor().toPlainText().toStdString()));
        }
    });
    refresh();
}

template <class Rules> void TemplateOperationEditor<Rules>::refresh() {
    showing_ = true;
    const auto action = action_.get();
    menu_->setCurrentIndex(modeIndex(Rules::modes(), Rules::mode(action)));
    script_->setPrompt(Rules::prompt(action));
    script_->showText(Rules::text(action));
    // The launch operation is always a script; a new window only sometimes.
    if constexpr (requires { Rules::isScript(action); }) {
        script_->setHidden(!Rules::isScript(action));
    }
    showing_ = false;
}

template class TemplateOperationEditor<LaunchApplicationEditorRules>;
template class TemplateOperationEditor<OpenNewWindowEditorRules>;

} // namespace Workspace
