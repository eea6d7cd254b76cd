#pragma once

#include "Workspace/Preview/WorkspaceWindowScriptHelpContent.hpp"

#include <QWidget>

#include <vector>

class QScrollArea;

namespace Workspace {

// The placeholder table: token, operations and description in three aligned columns, the last one wrapping.
class WorkspaceScriptVariableReference final : public QWidget {
public:
    static constexpr int tokenColumnWidth = 160;
    static constexpr int operationsColumnWidth = 120;
    static constexpr int columnSpacing = 12;

    explicit WorkspaceScriptVariableReference(
        const std::vector<WorkspaceWindowScriptHelpContent::SupportedVariable>& variables, QWidget* parent = nullptr);
};

// The help panel of the template editor: "Supported Variables" over the scrolling table.
class WorkspaceWindowScriptHelpView final : public QWidget {
public:
    static constexpr int panelWidth = 640;
    static constexpr int tableHeight = 320;
    static constexpr int padding = 16;

    explicit WorkspaceWindowScriptHelpView(QWidget* parent = nullptr);

    QScrollArea& scrollArea() { return *scroll_; }

private:
    QScrollArea* scroll_ = nullptr;
};

} // namespace Workspace
