#pragma once

#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/AppKit/Views/NSWindow+Views.hpp"
#include "Platform/SwiftUI/Views/SymbolImage.hpp"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

// Probes of the symbols a window draws, in the window's own picture: where a widget lies in it, how much of a
// box a symbol's strokes cover, and in which ink.
namespace SymbolPictures {

// The largest difference of one channel.
inline int colourDistance(const QColor& left, const QColor& right) {
    return std::max({std::abs(left.red() - right.red()), std::abs(left.green() - right.green()),
                     std::abs(left.blue() - right.blue())});
}

// Where `local` of `widget` lies in `NSWindowImage(window, scale)`: the content under the title bar.
inline QRect rectInWindowPicture(const NSWindow& window, const QWidget& widget, const QRectF& local,
                                 double scale) {
    auto* root = NSWindowContentView(window);
    const auto frame = window.frame();
    const auto content = window.contentRectForFrameRect(frame);
    const double contentTop = CGRectGetMaxY(frame) - CGRectGetMaxY(content);
    const QPointF origin = QPointF(widget.mapTo(root, QPoint(0, 0))) + QPointF(0, contentTop);
    const QRectF points = local.translated(origin);
    return QRectF(points.topLeft() * scale, points.size() * scale).toAlignedRect();
}
inline QRect rectInWindowPicture(const NSWindow& window, const QWidget& widget, double scale) {
    return rectInWindowPicture(window, widget, QRectF(widget.rect()), scale);
}

// The widgets under `root` of a type, in the order Qt keeps them (by their type itself: a view without a
// meta-object of its own is not told apart by `findChildren`).
template <class View> std::vector<View*> widgetsOfType(const QWidget& root) {
    std::vector<View*> found;
    for (auto* widget : root.findChildren<QWidget*>()) {
        if (auto* view = dynamic_cast<View*>(widget)) {
            found.push_back(view);
        }
    }
    return found;
}

// The colour of the pixel of `box` farthest from `background`: the ink a symbol there is drawn in.
inline QColor inkColour(const QImage& picture, const QRect& box, const QColor& background) {
    QColor ink = background;
    int farthest = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            if (!picture.rect().contains(x, y)) {
                continue;
            }
            const QColor colour = picture.pixelColor(x, y);
            if (int distance = colourDistance(colour, background); distance > farthest) {
                farthest = distance;
                ink = colour;
            }
        }
    }
    return ink;
}

// The pixels of `box` at least half as far from `background` as the farthest one there: the strokes of a
// symbol, whatever its colour and opacity.
inline int inkArea(const QImage& picture, const QRect& box, const QColor& background) {
    const int farthest = colourDistance(inkColour(picture, box, background), background);
    int area = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            area += picture.rect().contains(x, y) && farthest > 0 &&
                            2 * colourDistance(picture.pixelColor(x, y), background) >= farthest
                        ? 1
                        : 0;
        }
    }
    return area;
}

// The same of a symbol's own picture: its pixels with at least half its strongest alpha.
inline int inkArea(const QImage& symbol) {
    int strongest = 0;
    for (int y = 0; y < symbol.height(); ++y) {
        for (int x = 0; x < symbol.width(); ++x) {
            strongest = std::max(strongest, qAlpha(symbol.pixel(x, y)));
        }
    }
    int area = 0;
    for (int y = 0; y < symbol.height(); ++y) {
        for (int x = 0; x < symbol.width(); ++x) {
            area += strongest > 0 && 2 * qAlpha(symbol.pixel(x, y)) >= strongest ? 1 : 0;
        }
    }
    return area;
}

// Whether the strokes in `box` of a picture at `scale` are those of `name` at `pointSize` and `weight` rather
// than at the regular weight: their area is within `tolerance` (a share) of the one the platform draws at
// that weight and nearer to it than to the regular one, which lies a tenth or more away. A symbol drawn pixel
// for pixel comes within a few per cent; one drawn at another size and stretched, blurred, does not.
inline ::testing::AssertionResult drawnAtWeight(const QImage& picture, const QRect& box,
                                                const QColor& background, const std::string& name,
                                                double pointSize, SwiftUI::FontWeight weight, double scale,
                                                double tolerance = 0.04) {
    const int drawn = inkArea(picture, box, background);
    const int expected = inkArea(SwiftUI::symbolImage(name, pointSize, weight, Qt::black, scale));
    const int regular =
        inkArea(SwiftUI::symbolImage(name, pointSize, SwiftUI::FontWeight::regular, Qt::black, scale));
    const auto report = [&] {
        return " (drawn " + std::to_string(drawn) + " pixels of ink, " + std::to_string(expected) +
               " at the weight, " + std::to_string(regular) + " at the regular weight)";
    };
    if (weight != SwiftUI::FontWeight::regular && std::abs(expected - regular) * 10 < regular) {
        return ::testing::AssertionFailure() << "the weight does not tell from the regular one" << report();
    }
    const bool nearerTheRegular =
        weight != SwiftUI::FontWeight::regular && std::abs(drawn - expected) >= std::abs(drawn - regular);
    if (std::abs(drawn - expected) > expected * tolerance || nearerTheRegular) {
        return ::testing::AssertionFailure() << name << " is not drawn at its weight" << report();
    }
    return ::testing::AssertionSuccess();
}

// Light ink reads lighter than its ground: how much the symbol's ink in `box` differs in lightness from
// `background` (positive when lighter).
inline int inkLightnessOver(const QImage& picture, const QRect& box, const QColor& background) {
    return inkColour(picture, box, background).lightness() - background.lightness();
}

} // namespace SymbolPictures
