#pragma once

#include "Platform/SwiftUI/EnvironmentValues.hpp"

#include <QWidget>

#include <string>

class QLabel;

namespace Workspace {

// A stash note as a quoted block: an amber bar beside the note (verbatim, at most `lineLimit` lines, the last
// cut with an ellipsis) on a faint amber rounded background. It takes the width offered and its ideal height.
class StashNotePreviewBlock final : public QWidget {
public:
    StashNotePreviewBlock(std::string note, int lineLimit, QWidget* parent = nullptr);

    void setColorScheme(SwiftUI::ColorScheme scheme);
    SwiftUI::ColorScheme colorScheme() const { return colorScheme_; }
    // The lines shown at the current width (the last one with an ellipsis when the note was cut).
    QStringList shownLines() const { return layoutLines(width()); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr double barWidth = 2;
    static constexpr double spacing = 6;
    static constexpr double horizontalPadding = 7;
    static constexpr double verticalPadding = 5;
    static constexpr double fontSize = 11;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QStringList layoutLines(int width) const;
    QFont noteFont() const;

    std::string note_;
    int lineLimit_;
    SwiftUI::ColorScheme colorScheme_ = SwiftUI::ColorScheme::light;
};

} // namespace Workspace
