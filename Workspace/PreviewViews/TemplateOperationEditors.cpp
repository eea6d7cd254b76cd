#include "Workspace/PreviewViews/TemplateOperationEditors.hpp"

#include "Workspace/Resources/WorkspaceResourceBundle.hpp"

#include "Platform/AppKit/NSColor.hpp"
#include "Platform/SwiftUI/Color.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "Platform/SwiftUI/Views/Shapes.hpp"
#include "SFSymbols/Views/SymbolViewSupport.hpp"

#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTextDocument>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace Workspace {

namespace {

QString operationEditorText(const char* key) {
    return QString::fromStdString(WorkspaceResourceBundle::localizedString(key));
}

// The title in the subheadline font, bold; space; then the menu of modes at a smaller scale, its trailing edge
// where it would be.
template <class Operation>
QComboBox* addOperationHeader(QWidget& editor, QVBoxLayout& column, const char* title,
                              const std::vector<TemplateOperationMode<Operation>>& modes, double menuScale,
                              QLabel*& titleLabel) {
    auto* header = new QHBoxLayout();
    header->setSpacing(2);
    auto* label = new QLabel(operationEditorText(title), &editor);
    QFont font = label->font();
    font.setPixelSize(11);
    font.setBold(true);
    label->setFont(font);
    titleLabel = label;
    header->addWidget(label, 0, Qt::AlignVCenter);
    header->addStretch();
    auto* menu = new QComboBox(&editor);
    for (const auto& mode : modes) {
        menu->addItem(operationEditorText(mode.label));
    }
    const QSize natural = menu->sizeHint();
    QFont menuFont = menu->font();
    menuFont.setPixelSize(static_cast<int>(std::lround(QFontInfo(menuFont).pixelSize() * menuScale)));
    menu->setFont(menuFont);
    menu->setFixedSize(static_cast<int>(std::lround(natural.width() * menuScale)),
                       static_cast<int>(std::lround(natural.height() * menuScale)));
    header->addWidget(menu, 0, Qt::AlignVCenter);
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
    layout->setContentsMargins(editorHorizontalPadding, editorVerticalPadding, editorHorizontalPadding,
                               editorVerticalPadding);
    editor_ = new QPlainTextEdit(this);
    // The monospaced design at the callout size; the field draws no background of its own.
    QFont callout = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    callout.setPixelSize(12);
    editor_->setFont(callout);
    editor_->setTabChangesFocus(false);
    editor_->setFrameShape(QFrame::NoFrame);
    editor_->document()->setDocumentMargin(0);
    editor_->viewport()->setAutoFillBackground(false);
    editor_->setAutoFillBackground(false);
    editor_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    layout->addWidget(editor_);
    // The prompt, in the monospaced design at the body size in the tertiary style, over the empty field.
    prompt_ = new QLabel(this);
    prompt_->setObjectName(QStringLiteral("scriptPrompt"));
    QFont body = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    body.setPixelSize(13);
    prompt_->setFont(body);
    prompt_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    prompt_->setAttribute(Qt::WA_TransparentForMouseEvents);
    SwiftUI::followEnvironment(*prompt_, [label = prompt_](const SwiftUI::EnvironmentValues& environment) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText,
                         SFSymbols::symbolQColor(SwiftUI::Color::tertiary(), environment.colorScheme));
        label->setPalette(palette);
    });
    QObject::connect(editor_, &QPlainTextEdit::textChanged, this,
                     [this] { prompt_->setVisible(editor_->document()->isEmpty()); });
    prompt_->raise();
    setMaximumHeight(maximumHeight);
    SwiftUI::onColorSchemeChange(*this, [this](SwiftUI::ColorScheme) { update(); });
}

QColor ScriptTextEditor::backgroundColor() const {
    QColor color = SFSymbols::symbolQColor(SwiftUI::Color(NSColor::textBackgroundColor()),
                                           SwiftUI::environment(*this).colorScheme);
    color.setAlphaF(static_cast<float>(color.alphaF() * backgroundOpacity));
    return color;
}

QColor ScriptTextEditor::strokeColor() const {
    // The separator's hairline tone.
    return SwiftUI::contentColor(SwiftUI::environment(*this).colorScheme, 0.1);
}

void ScriptTextEditor::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = SwiftUI::roundedRectanglePath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                                                             cornerRadius, SwiftUI::RoundedCornerStyle::continuous);
    painter.fillPath(shape, backgroundColor());
    painter.setPen(QPen(strokeColor(), 1));
    painter.drawPath(shape);
}

void ScriptTextEditor::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placePrompt();
}

void ScriptTextEditor::placePrompt() {
    prompt_->setGeometry(QRect(promptHorizontalPadding, promptVerticalPadding,
                               std::max(0, width() - 2 * promptHorizontalPadding),
                               std::max(0, height() - 2 * promptVerticalPadding)));
}

void ScriptTextEditor::showText(const std::string& text) {
    const auto shown = QString::fromStdString(text);
    if (editor_->toPlainText() != shown) {
        editor_->setPlainText(shown);
    }
}

void ScriptTextEditor::setPrompt(const char* prompt) {
    prompt_->setText(prompt ? QString::fromUtf8(prompt) : QString());
    prompt_->setVisible(editor_->document()->isEmpty());
}

QString ScriptTextEditor::prompt() const { return prompt_->text(); }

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
    menu_ = addOperationHeader(*this, *column, operationEditorTitle<Rules>(), Rules::modes(), modeMenuScale, title_);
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
