#include "Workspace/StashViews/StashCheckbox.hpp"

#include "Platform/SwiftUI/Views/Environment.hpp"
#include "SFSymbols/Views/SymbolViewSupport.hpp"
#include "Workspace/Stash/StashTheme.hpp"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace Workspace {

StashCheckbox::StashCheckbox(Selection selection, double size, QWidget* parent)
    : QWidget(parent), selection_(selection), size_(size) {
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TranslucentBackground);
    // A picture only: clicks go to the button that holds it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void StashCheckbox::setSelection(Selection selection) {
    if (selection != selection_) {
        selection_ = selection;
        update();
    }
}

void StashCheckbox::setColorScheme(SwiftUI::ColorScheme scheme) {
    SwiftUI::setEnvironmentValue(*this, SwiftUI::colorSchemeEnvironmentKey, static_cast<int>(scheme));
    update();
}

void StashCheckbox::setTint(SwiftUI::Color tint) {
    tint_ = std::move(tint);
    update();
}

void StashCheckbox::setForeground(SwiftUI::Color foreground) {
    foreground_ = std::move(foreground);
    update();
}

double StashCheckbox::glyphPadding(double size) { return std::round(size / 7) + 0.5; }

const char* StashCheckbox::glyphName() const {
    switch (selection_) {
    case Selection::on:
        return "checkmark";
    case Selection::mixed:
        return "minus";
    case Selection::off:
        break;
    }
    return "";
}

QSize StashCheckbox::sizeHint() const {
    const int side = static_cast<int>(std::ceil(size_));
    return {side, side};
}

void StashCheckbox::paintEvent(QPaintEvent*) {
    // The scheme it is drawn in: its window's appearance, or the one its form sets.
    const auto scheme = SwiftUI::environment(*this).colorScheme;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath square;
    square.addRoundedRect(QRectF(0, 0, size_, size_), 3, 3);
    if (selection_ == Selection::off) {
        // The text's colour of the scheme, faintly: dark on a light panel, light on a dark one.
        painter.fillPath(square, SFSymbols::symbolQColor(
                                     StashTheme::withOpacity(SwiftUI::Color::primary(), quaternaryOpacity), scheme));
        return;
    }
    painter.fillPath(square, SFSymbols::symbolQColor(tint_, scheme));
    const double padding = glyphPadding(size_);
    const double box = size_ - 2 * padding;
    const auto image = SwiftUI::Image::systemName(glyphName())
                           .resizable()
                           .font(box, SwiftUI::FontWeight::black)
                           .foregroundStyle({foreground_});
    const QImage glyph = SFSymbols::symbolQImage(image, scheme, box, devicePixelRatioF() * 2);
    if (!glyph.isNull()) {
        // Stretched to the padded box, not kept to its aspect.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(padding, padding, box, box), glyph);
    }
}

} // namespace Workspace
