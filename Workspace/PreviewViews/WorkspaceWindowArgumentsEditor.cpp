#include "Workspace/PreviewViews/WorkspaceWindowArgumentsEditor.hpp"

#include "Platform/SwiftUI/Views/SymbolImage.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace Workspace {

WorkspaceWindowArgumentsEditor::WorkspaceWindowArgumentsEditor(SwiftUI::Binding<AppOpenNewWindowArgs> openArgs,
                                                               bool isEditable, QWidget* parent)
    : QWidget(parent), openArgs_(std::move(openArgs)), rows_(openArgs_.get(), isEditable) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    rowsColumn_ = new QVBoxLayout();
    rowsColumn_->setContentsMargins(0, 0, 0, 0);
    rowsColumn_->setSpacing(6);
    column->addLayout(rowsColumn_);
    if (rows_.isEditable()) {
        addButton_ = new QPushButton(QString::fromStdString(WorkspaceResourceBundle::localizedString("Add")), this);
        SwiftUI::setSymbol(*addButton_, SwiftUI::Image::systemName("plus"), 12);
        column->addWidget(addButton_, 0, Qt::AlignLeft);
        QObject::connect(addButton_, &QPushButton::clicked, this, [this] {
            if (rows_.addArgument()) {
                rebuildRows();
                commitArguments();
            }
        });
    }
    rebuildRows();
}

void WorkspaceWindowArgumentsEditor::rebuildRows() {
    while (auto* item = rowsColumn_->takeAt(0)) {
        if (auto* row = item->widget()) {
            // Later: a remove button's signal may still be running.
            row->deleteLater();
            row->hide();
        }
        delete item;
    }
    for (const auto& argument : rows_.arguments()) {
        auto* row = new QWidget(this);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        auto* field = new QLineEdit(QString::fromStdString(argument.value), row);
        field->setPlaceholderText(QStringLiteral("{{args}}"));
        field->setAlignment(Qt::AlignLeading);
        field->setEnabled(rows_.isEditable());
        line->addWidget(field, 1);
        const auto id = argument.id;
        if (rows_.isEditable()) {
            QObject::connect(field, &QLineEdit::textEdited, this, [this, id](const QString& text) {
                if (rows_.setValue(id, text.toStdString())) {
                    commitArguments();
                }
            });
            auto* remove = new QToolButton(row);
            SwiftUI::setSymbol(
                *remove,
                SwiftUI::Image::systemName("minus.circle").foregroundStyle({SwiftUI::Color::secondary()}),
                13);
            remove->setAutoRaise(true);
            line->addWidget(remove);
            QObject::connect(remove, &QToolButton::clicked, this, [this, id] {
                if (rows_.removeArgument(id)) {
                    rebuildRows();
                    commitArguments();
                }
            });
        }
        rowsColumn_->addWidget(row);
    }
}

void WorkspaceWindowArgumentsEditor::commitArguments() {
    if (rows_.isEditable()) {
        openArgs_.set(rows_.committed(openArgs_.get()));
    }
}

std::vector<QLineEdit*> WorkspaceWindowArgumentsEditor::fields() const {
    std::vector<QLineEdit*> found;
    for (int index = 0; index < rowsColumn_->count(); ++index) {
        if (auto* row = rowsColumn_->itemAt(index)->widget()) {
            found.push_back(row->findChild<QLineEdit*>());
        }
    }
    return found;
}

std::vector<QToolButton*> WorkspaceWindowArgumentsEditor::removeButtons() const {
    std::vector<QToolButton*> found;
    for (int index = 0; index < rowsColumn_->count(); ++index) {
        if (auto* row = rowsColumn_->itemAt(index)->widget()) {
            if (auto* button = row->findChild<QToolButton*>()) {
                found.push_back(button);
            }
        }
    }
    return found;
}

} // namespace Workspace
