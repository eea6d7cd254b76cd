#include "Workspace/Manage/Views/WorkspaceRestoreModeComparisonView.hpp"

#include "Workspace/Resources/WorkspaceResourceBundle.hpp"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace Workspace {

using WorkspaceResourceBundle::localizedString;

const std::vector<WorkspaceRestoreModeComparisonView::Row>& WorkspaceRestoreModeComparisonView::rows() {
    static const std::vector<Row> table = {
        {"Behavior", "Full restore", "Partial restore"},
        {"Restore scope", "All configured Desktops, including empty ones", "Only Desktops with window layouts"},
        {"Window positions, sizes, and layouts", "Restore", "Restore"},
        {"Open missing apps or windows", "Controlled by the \u201cOpen missing windows\u201d setting",
         "Controlled by the \u201cOpen missing windows\u201d setting"},
        {"Other windows on target Desktops", "Minimize", "Minimize"},
        {"Not enough Desktops", "Add Desktops to match the configured count",
         "Add Desktops up to the required target Desktop"},
        {"Too many Desktops", "Remove extra Desktops from the end", "Keep"},
        {"Empty Desktops in the profile", "Minimize all windows on them", "Keep unchanged"},
    };
    return table;
}

WorkspaceRestoreModeComparisonView::WorkspaceRestoreModeComparisonView(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(outerMargin, outerMargin, outerMargin, outerMargin);
    column->setSpacing(16);
    auto* title = new QLabel(QString::fromStdString(localizedString("Compare restore modes")), this);
    title->setObjectName("title");
    QFont headline = title->font();
    headline.setPointSizeF(13);
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    column->addWidget(title);

    auto* table = new QFrame(this);
    table->setObjectName("comparisonTable");
    // The text background on a rounded rectangle, outlined by the primary colour at 10 %.
    table->setStyleSheet("#comparisonTable { background: palette(base); border: 1px solid rgba(0, 0, 0, 26);"
                         " border-radius: 8px; }");
    auto* grid = new QGridLayout(table);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    const std::array<int, 3> widths = {labelColumnWidth, modeColumnWidth, modeColumnWidth};
    int gridRow = 0;
    for (std::size_t row = 0; row < rows().size(); ++row) {
        if (row > 0) {
            auto* divider = new QFrame(table);
            divider->setObjectName("divider");
            divider->setFrameShape(QFrame::HLine);
            divider->setFixedHeight(1);
            divider->setStyleSheet("background: rgba(0, 0, 0, 26); border: none;");
            grid->addWidget(divider, gridRow++, 0, 1, 3);
            ++dividerCount_;
        }
        std::array<QLabel*, 3> line{};
        for (std::size_t column = 0; column < 3; ++column) {
            auto* label = new QLabel(QString::fromStdString(localizedString(rows()[row][column])), table);
            label->setWordWrap(true);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setFixedWidth(widths[column] + 2 * cellMargin);
            label->setContentsMargins(cellMargin, cellMargin, cellMargin, cellMargin);
            QFont font = label->font();
            font.setPointSizeF(12);
            if (row == 0) {
                font.setWeight(QFont::DemiBold);
                label->setStyleSheet("background: rgba(0, 0, 0, 13);");
            } else if (column == 0) {
                label->setStyleSheet("color: rgba(0, 0, 0, 128);");
            }
            label->setFont(font);
            grid->addWidget(label, gridRow, static_cast<int>(column), Qt::AlignTop);
            line[column] = label;
        }
        cells_.push_back(line);
        ++gridRow;
    }
    column->addWidget(table);
}

} // namespace Workspace
