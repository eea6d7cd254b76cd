#include "Platform/SwiftUI/Views/SymbolImage.hpp"

#include "Platform/CoreGraphics/CGImageBridge.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"

#include <QAbstractButton>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <list>
#include <mutex>
#include <utility>

namespace SwiftUI {

namespace {

struct SymbolPicture {
    Symbols::SymbolDrawing drawing;
    double scale = 0;
    QImage picture;
};

// Enough for every symbol the windows on screen show at once; beyond it the one asked for least recently
// goes.
constexpr std::size_t symbolPictureLimit = 256;

struct SymbolPictureCache {
    std::mutex mutex;
    // The most recently asked for first.
    std::list<SymbolPicture> pictures;
};

SymbolPictureCache& symbolPictureCache() {
    static SymbolPictureCache cache;
    return cache;
}

QImage drawnSymbolPicture(const Symbols::SymbolDrawing& drawing, double scale) {
    auto pixels = Symbols::drawSymbol(drawing, scale);
    if (!pixels) {
        return {};
    }
    // Its own pixels, in the format painters draw fastest: the bridged picture borrows the image's.
    auto picture = CoreGraphicsBridge::qImage(*pixels).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(scale);
    return picture;
}

Symbols::SymbolColor symbolColorOf(const QColor& color) {
    return Symbols::SymbolColor{color.redF(), color.greenF(), color.blueF(), color.alphaF()};
}

// The symbol a widget shows through `setSymbol`: a child of it, so the same again changes nothing.
class ShownSymbol final : public QObject {
public:
    ShownSymbol(QWidget& widget, std::pair<Image, double> shown) : QObject(&widget), shown(std::move(shown)) {}

    static ShownSymbol* of(QWidget& widget) {
        for (auto* child : widget.children()) {
            if (auto* symbol = dynamic_cast<ShownSymbol*>(child)) {
                return symbol;
            }
        }
        return nullptr;
    }

    std::pair<Image, double> shown;
};

} // namespace

QImage symbolImage(const Symbols::SymbolDrawing& drawing, double scale) {
    if (!(scale > 0)) {
        return {};
    }
    auto& cache = symbolPictureCache();
    {
        std::lock_guard lock(cache.mutex);
        auto found =
            std::find_if(cache.pictures.begin(), cache.pictures.end(), [&](const SymbolPicture& entry) {
                return entry.scale == scale && entry.drawing == drawing;
            });
        if (found != cache.pictures.end()) {
            cache.pictures.splice(cache.pictures.begin(), cache.pictures, found);
            return found->picture;
        }
    }
    // Drawn outside the lock: another thread's symbol need not wait for this one.
    auto picture = drawnSymbolPicture(drawing, scale);
    std::lock_guard lock(cache.mutex);
    cache.pictures.push_front(SymbolPicture{drawing, scale, picture});
    if (cache.pictures.size() > symbolPictureLimit) {
        cache.pictures.pop_back();
    }
    return picture;
}

QImage symbolImage(const std::string& name, double pointSize, FontWeight weight, const QColor& color,
                   double scale) {
    Symbols::SymbolDrawing drawing;
    drawing.name = name;
    drawing.pointSize = pointSize;
    drawing.weight = weight;
    drawing.styles = {symbolColorOf(color)};
    return symbolImage(drawing, scale);
}

QImage symbolImage(const Image& image, const EnvironmentValues& environment, double pointSize, double scale) {
    auto drawing = image.drawing(environment, pointSize);
    return drawing ? symbolImage(*drawing, scale) : QImage();
}

QImage symbolImage(const Image& image, ColorScheme scheme, double pointSize, double scale) {
    EnvironmentValues environment;
    environment.colorScheme = scheme;
    return symbolImage(image, environment, pointSize, scale);
}

double symbolScale(const QPainter& painter) {
    const QTransform& transform = painter.deviceTransform();
    const double scale = std::sqrt(std::abs(transform.determinant()));
    if (!std::isfinite(scale)) {
        return 2;
    }
    return std::clamp(std::round(scale * 2) / 2, 2.0, 8.0);
}

namespace {

// Shows `image` on `widget` through `show`, drawn anew in the widget's environment whenever that changes.
template <class Widget, class Show>
void setWidgetSymbol(Widget& widget, std::optional<Image> image, double pointSize, Show show) {
    auto* symbol = ShownSymbol::of(widget);
    if (!image) {
        delete symbol;
        followEnvironment(widget, {});
        show(widget, QImage());
        return;
    }
    auto shown = std::pair{*image, pointSize};
    if (symbol && symbol->shown == shown) {
        return;
    }
    followEnvironment(widget, [&widget, image = std::move(*image), pointSize,
                               show](const EnvironmentValues& environment) {
        show(widget, symbolImage(image, environment, pointSize, std::max(2.0, widget.devicePixelRatioF())));
    });
    if (symbol) {
        symbol->shown = std::move(shown);
    } else {
        new ShownSymbol(widget, std::move(shown));
    }
}

} // namespace

void setSymbol(QAbstractButton& button, std::optional<Image> image, double pointSize) {
    if (image) {
        // At its own size: an icon smaller than the button's icon size would be stretched to it.
        const int side = static_cast<int>(
            std::ceil(image->isResizable() ? pointSize : image->pointSize().value_or(pointSize)));
        button.setIconSize(QSize(side, side));
    }
    setWidgetSymbol(button, std::move(image), pointSize, [](QAbstractButton& target, const QImage& picture) {
        target.setIcon(picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture)));
    });
}

void setSymbol(QLabel& label, std::optional<Image> image, double pointSize) {
    setWidgetSymbol(label, std::move(image), pointSize, [](QLabel& target, const QImage& picture) {
        target.setPixmap(picture.isNull() ? QPixmap() : QPixmap::fromImage(picture));
    });
}

} // namespace SwiftUI
