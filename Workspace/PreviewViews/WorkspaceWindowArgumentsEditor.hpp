#pragma once

#include "Workspace/Preview/WorkspaceWindowArgumentRows.hpp"

#include "Platform/SwiftUI/Binding.hpp"

#include <QWidget>

#include <vector>

class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace Workspace {

// The list of arguments a recorded window is reopened with: one field per argument, each with a remove button,
// and "Add" below. Every change of the rows writes the non-empty values back through the binding; a read-only
// editor shows its fields disabled and writes nothing.
class WorkspaceWindowArgumentsEditor final : public QWidget {
public:
    WorkspaceWindowArgumentsEditor(SwiftUI::Binding<AppOpenNewWindowArgs> openArgs, bool isEditable,
                                   QWidget* parent = nullptr);

    const WorkspaceWindowArgumentRows& rows() const { return rows_; }
    // In row order.
    std::vector<QLineEdit*> fields() const;
    std::vector<QToolButton*> removeButtons() const;
    // Null when read-only.
    QPushButton* addButton() const { return addButton_; }

private:
    void rebuildRows();
    void commitArguments();

    SwiftUI::Binding<AppOpenNewWindowArgs> openArgs_;
    WorkspaceWindowArgumentRows rows_;
    QVBoxLayout* rowsColumn_ = nullptr;
    QPushButton* addButton_ = nullptr;
};

} // namespace Workspace
