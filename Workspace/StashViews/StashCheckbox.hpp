#pragma once

#include "Platform/SwiftUI/Color.hpp"
#include "Platform/SwiftUI/EnvironmentValues.hpp"

#include <QWidget>

namespace Workspace {

// A drawn tri-state checkbox square, a picture only: the button around it does the toggling. Off is the faintest
// level of the text colour of the scheme it is drawn in; mixed and on are the tint with a minus or a checkmark in
// the glyph's colour (white unless told otherwise, as on the system's checkbox).
class StashCheckbox final : public QWidget {
public:
    enum class Selection { off, mixed, on };

    StashCheckbox(Selection selection, double size, QWidget* parent = nullptr);

    Selection selection() const { return selection_; }
    void setSelection(Selection selection);
    // Draws in `scheme` in place of the one of the window it is shown in.
    void setColorScheme(SwiftUI::ColorScheme scheme);
    // The surroundings' tint, and the glyph's colour.
    void setTint(SwiftUI::Color tint);
    void setForeground(SwiftUI::Color foreground);

    // The glyph's inset on every side: a seventh of the side, rounded half away from zero, plus half a point.
    static double glyphPadding(double size);
    // The symbol drawn over the square; empty when off.
    const char* glyphName() const;
    // The faintest level of a foreground: its alpha scaled down.
    static constexpr double quaternaryOpacity = 0.1;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Selection selection_;
    double size_;
    SwiftUI::Color tint_ = SwiftUI::Color::blue();
    SwiftUI::Color foreground_ = SwiftUI::Color::white();
};

} // namespace Workspace
