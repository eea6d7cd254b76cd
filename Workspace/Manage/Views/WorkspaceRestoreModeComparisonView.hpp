#pragma once

#include <QWidget>

#include <array>
#include <string>
#include <vector>

class QLabel;

namespace Workspace {

// The fixed table that sets the two restore modes side by side, shown in the restore-mode picker's popover.
class WorkspaceRestoreModeComparisonView final : public QWidget {
public:
    // Text frames of the three columns; each cell adds `cellMargin` on every side.
    static constexpr int labelColumnWidth = 160;
    static constexpr int modeColumnWidth = 210;
    static constexpr int cellMargin = 10;
    static constexpr int outerMargin = 20;

    // The rows, the header first: label, "Full restore" column, "Partial restore" column (localisation keys).
    using Row = std::array<const char*, 3>;
    static const std::vector<Row>& rows();

    explicit WorkspaceRestoreModeComparisonView(QWidget* parent = nullptr);

    QLabel* cell(std::size_t row, std::size_t column) const { return cells_.at(row).at(column); }
    std::size_t rowCount() const { return cells_.size(); }
    int dividerCount() const { return dividerCount_; }

private:
    std::vector<std::array<QLabel*, 3>> cells_;
    int dividerCount_ = 0;
};

} // namespace Workspace
