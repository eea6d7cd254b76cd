#include "Workspace/Manage/Views/WorkspaceRestoreModeComparisonView.hpp"

#include "Workspace/Resources/WorkspaceResourceBundle.hpp"

#include "Platform/AppKit/NSColor.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "SFSymbols/Views/SymbolViewSupport.hpp"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace Workspace {

using WorkspaceResourceBundle::localizedString;

namespace {

// The colours are read where they are drawn, so the table follows the appearance it is shown in.
SwiftUI::ColorScheme comparisonScheme(const QWidget& widget) { return SwiftUI::environment(widget).colorScheme; }

QColor comparisonColor(const QWidget& widget, const SwiftUI::Color& color) {
    return SFSymbols::symbolQColor(color, comparisonScheme(widget));
}

// A cell's text, primary or secondary in the scheme it is drawn in, wrapped in its fixed frame.
class ComparisonCell final : public QLabel {
public:
    ComparisonCell(const QString& text, bool secondary, QWidget* parent) : QLabel(text, parent), secondary_(secondary) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(comparisonColor(*this, secondary_ ? SwiftUI::Color::secondary() : SwiftUI::Color::primary()));
        painter.drawText(contentsRect(), static_cast<int>(alignment()) | Qt::TextWordWrap, text());
    }

private:
    bool secondary_;
};

// The table's ground: the text background on a rounded rectangle, the header row backed by the primary colour at
// 5 %, a hairline between rows and around the edge in the primary colour at 10 %.
class ComparisonTable final : public QWidget {
public:
    static constexpr double cornerRadius = 8;
    using QWidget::QWidget;
    // Set once the rows are laid out: where the header ends and where each divider runs.
    std::vector<QWidget*> dividers;
    QWidget* headerCell = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
        painter.save();
        painter.setClipPath(shape);
        painter.fillRect(rect(), comparisonColor(*this, SwiftUI::Color(NSColor::textBackgroundColor())));
        if (headerCell) {
            painter.fillRect(QRect(0, 0, width(), headerCell->geometry().bottom() + 1),
                             SwiftUI::contentColor(comparisonScheme(*this), 0.05));
        }
        for (auto* divider : dividers) {
            painter.fillRect(QRect(0, divider->geometry().top(), width(), 1),
                             SwiftUI::contentColor(comparisonScheme(*this), 0.1));
        }
        painter.restore();
        painter.setPen(QPen(SwiftUI::contentColor(comparisonScheme(*this), 0.1), 1));
        painter.drawPath(shape);
    }
};

} // namespace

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
    auto* title = new ComparisonCell(QString::fromStdString(localizedString("Compare restore modes")), false, this);
    title->setObjectName("title");
    QFont headline = title->font();
    headline.setPointSizeF(13);
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    column->addWidget(title);

    auto* table = new ComparisonTable(this);
    table->setObjectName("comparisonTable");
    auto* grid = new QGridLayout(table);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    const std::array<int, 3> widths = {labelColumnWidth, modeColumnWidth, modeColumnWidth};
    int gridRow = 0;
    for (std::size_t row = 0; row < rows().size(); ++row) {
        if (row > 0) {
            // Drawn by the table along this one-point row.
            auto* divider = new QWidget(table);
            divider->setObjectName("divider");
            divider->setFixedHeight(1);
            grid->addWidget(divider, gridRow++, 0, 1, 3);
            table->dividers.push_back(divider);
            ++dividerCount_;
        }
        std::array<QLabel*, 3> line{};
        for (std::size_t column = 0; column < 3; ++column) {
            auto* label = new ComparisonCell(QString::fromStdString(localizedString(rows()[row][column])),
                                             row > 0 && column == 0, table);
            label->setWordWrap(true);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setFixedWidth(widths[column] + 2 * cellMargin);
            label->setContentsMargins(cellMargin, cellMargin, cellMargin, cellMargin);
            QFont font = label->font();
            font.setPointSizeF(12);
            if (row == 0) {
                font.setWeight(QFont::DemiBold);
            }
            label->setFont(font);
            grid->addWidget(label, gridRow, static_cast<int>(column), Qt::AlignTop);
            line[column] = label;
        }
        if (row == 0) {
            table->headerCell = line[0];
        }
        cells_.push_back(line);
        ++gridRow;
    }
    column->addWidget(table);
}

} // namespace Workspace
