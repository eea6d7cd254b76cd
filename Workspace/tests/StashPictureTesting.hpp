#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

// Probes into what a stash view draws: the view rendered over a backdrop, places of its parts, colours near others.
namespace StashPictureTesting {

// The stash's amber, sRGB (245, 158, 11).
inline const QColor amber(245, 158, 11);

// `view` and everything in it drawn over `backdrop`, one pixel a point.
inline QImage renderedOver(QWidget& view, const QColor& backdrop) {
    view.ensurePolished();
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(backdrop);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Where `part` lies in `view`.
inline QRect rectIn(const QWidget& part, const QWidget& view) { return QRect(part.mapTo(&view, QPoint()), part.size()); }

// Each channel within `tolerance` of `expected`'s.
inline bool near(const QColor& actual, const QColor& expected, int tolerance) {
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

// The pixels of `area` whose colour passes `test`.
template <class Test> int pixelsIn(const QImage& image, const QRect& area, Test test) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            count += image.rect().contains(x, y) && test(image.pixelColor(x, y)) ? 1 : 0;
        }
    }
    return count;
}

// The pixels of `area` near `expected`.
inline int countNear(const QImage& image, const QRect& area, const QColor& expected, int tolerance) {
    return pixelsIn(image, area, [&](const QColor& colour) { return near(colour, expected, tolerance); });
}

// The largest blue channel in `area`: white text reaches 255, text at lower opacity over amber stays below.
inline int brightestBlue(const QImage& image, const QRect& area) {
    int brightest = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.rect().contains(x, y)) {
                brightest = std::max(brightest, image.pixelColor(x, y).blue());
            }
        }
    }
    return brightest;
}

} // namespace StashPictureTesting
