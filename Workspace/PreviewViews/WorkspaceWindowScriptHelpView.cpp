#include "Workspace/PreviewViews/WorkspaceWindowScriptHelpView.hpp"

#include "Workspace/Resources/WorkspaceResourceBundle.hpp"

#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace Workspace {

namespace {

QLabel* scriptHelpLabel(const QString& text, QWidget* parent, int width, int pixelSize) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    if (width > 0) {
        label->setFixedWidth(width);
    } else {
        label->setWordWrap(true);
        label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    return label;
}

QFrame* scriptHelpDivider(QWidget* parent) {
    auto* divider = new QFrame(parent);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    return divider;
}

} // namespace

WorkspaceScriptVariableReference::WorkspaceScriptVariableReference(
    const std::vector<WorkspaceWindowScriptHelpContent::SupportedVariable>& variables, QWidget* parent)
    : QWidget(parent) {
    using WorkspaceResourceBundle::localizedString;
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(columnSpacing);
    grid->setVerticalSpacing(0);
    int row = 0;
    const auto header = [&](const char* key, int column, int width) {
        auto* label = scriptHelpLabel(QString::fromStdString(localizedString(key)), this, width, 10);
        label->setForegroundRole(QPalette::PlaceholderText);
        label->setContentsMargins(0, 0, 0, 8);
        grid->addWidget(label, row, column);
    };
    header("Variable", 0, tokenColumnWidth);
    header("Operations", 1, operationsColumnWidth);
    header("Description", 2, 0);
    grid->addWidget(scriptHelpDivider(this), ++row, 0, 1, 3);
    for (const auto& variable : variables) {
        ++row;
        auto* token = scriptHelpLabel(QString::fromStdString(variable.token), this, tokenColumnWidth, 12);
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(12);
        token->setFont(mono);
        token->setObjectName(QString::fromStdString(variable.token));
        auto* operations = scriptHelpLabel(QString::fromStdString(variable.operations), this, operationsColumnWidth, 10);
        auto* description = scriptHelpLabel(QString::fromStdString(variable.description), this, 0, 12);
        for (auto* label : {token, operations, description}) {
            label->setContentsMargins(0, 8, 0, 8);
        }
        grid->addWidget(token, row, 0);
        grid->addWidget(operations, row, 1);
        grid->addWidget(description, row, 2);
        grid->addWidget(scriptHelpDivider(this), ++row, 0, 1, 3);
    }
    grid->setColumnStretch(2, 1);
}

WorkspaceWindowScriptHelpView::WorkspaceWindowScriptHelpView(QWidget* parent) : QWidget(parent) {
    setFixedWidth(panelWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(12);
    auto* title = new QLabel(
        QString::fromStdString(WorkspaceResourceBundle::localizedString("Supported Variables")), this);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    column->addWidget(title);
    scroll_ = new QScrollArea(this);
    scroll_->setFixedHeight(tableHeight);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidget(new WorkspaceScriptVariableReference(WorkspaceWindowScriptHelpContent::supportedVariables(), scroll_));
    column->addWidget(scroll_);
}

} // namespace Workspace
