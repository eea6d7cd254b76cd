/*
 * Draws one permission as a rounded card with an icon, two texts and a trailing control. The two
 * flags, granted and requesting, are the card's whole state: `setState` stores them, `status`
 * reduces them to one of three cases, and that case decides whether the checkmark, the spinner or
 * the "Grant" button shows. Colours are worked out from the flags and the current appearance while
 * painting, so they are not stored. A click on the button only runs the owner's action; the card
 * changes when `setState` is called.
 */
#include "Deskloom/Views/Onboarding/PermissionCard.hpp"

#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSImage.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/AppKit/Views/WidgetWindowContent.hpp"
#include "Platform/CoreGraphics/CGImageBridge.hpp"
#include "Platform/Foundation/Formatting/LocalizedString.hpp"
#include "SFSymbols/Views/SymbolViewSupport.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace Deskloom {

namespace {

const QColor permissionGreen(40, 205, 65);

// The appearance of the view's window decides; a view not yet in a window follows the application.
// With no appearance at all the answer is light.
bool permissionViewIsDark(const QWidget& view) {
    auto window = WidgetWindowContent::windowOfWidget(&view);
    auto appearance = window ? window->effectiveAppearance() : NSApplication::shared().effectiveAppearance();
    return appearance &&
           appearance->bestMatchFromAppearancesWithNames({NSAppearanceNameDarkAqua, NSAppearanceNameAqua}) ==
               NSAppearanceNameDarkAqua;
}

QFont permissionFont(int points, QFont::Weight weight) {
    QFont font;
    // The size is set in pixels, so it does not vary with the screen's logical DPI as a point size
    // would.
    font.setPixelSize(points);
    font.setWeight(weight);
    return font;
}

// A symbol in a colour the owner decides at each draw.
class PermissionSymbolView final : public QWidget {
public:
    PermissionSymbolView(const std::string& name, double points, std::function<QColor()> colour, QWidget* parent)
        : QWidget(parent), colour_(std::move(colour)) {
        // An unknown symbol name leaves `image_` empty, and the view then paints nothing but keeps
        // its place in the layout.
        if (auto image = NSImage::imageWithSystemSymbolName(name, std::nullopt)) {
            image_ = image->imageWithSymbolConfiguration(
                NSImageSymbolConfiguration::configurationWithPointSize(points, NSFontWeightMedium));
        }
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!image_) {
            return;
        }
        // The symbol is requested at twice the view's size, 88 by 88 for a 44 by 44 view, so that
        // it keeps its detail on dense screens when scaled down.
        NSRect proposed = CGRectMake(0, 0, width() * 2, height() * 2);
        auto cgImage = image_->CGImageForProposedRect(&proposed, nullptr, {});
        if (!cgImage) {
            return;
        }
        QImage picture = CoreGraphicsBridge::qImage(*cgImage).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        {
            QPainter tint(&picture);
            // SourceIn keeps the symbol's alpha and replaces its colour, which needs a picture
            // format with an alpha channel. The enclosing block ends this painter before the
            // picture is drawn.
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(picture.rect(), colour_());
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The picture keeps its proportions and is centred: one of 88 by 44 in a 44 by 44 view
        // becomes 44 by 22, drawn 11 from the top.
        QSizeF fitted = QSizeF(picture.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        painter.drawImage(QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted), picture);
    }

private:
    std::function<QColor()> colour_;
    std::shared_ptr<NSImage> image_;
};

} // namespace

PermissionCard::PermissionCard(std::string icon, std::string title, std::string description, bool isGranted,
                               bool isRequesting, std::function<void()> action, QWidget* parent)
    : NSView(parent), icon_(std::move(icon)), isGranted_(isGranted), isRequesting_(isRequesting),
      action_(std::move(action)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(14);

    // The callback reads the granted flag and the appearance at each paint, so the icon needs no
    // notice of its own when either changes.
    iconView_ = new PermissionSymbolView(icon_, 23, [this] { return iconColor(isGranted_, permissionViewIsDark(*this)); }, this);
    iconView_->setFixedSize(44, 44);
    row->addWidget(iconView_, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(6);
    // Title and description arrive as localization keys, while the icon is a symbol name and is
    // used as given.
    title_ = new QLabel(QString::fromStdString(Foundation::localizedString(title)), this);
    title_->setObjectName(QStringLiteral("title"));
    title_->setFont(permissionFont(14, QFont::Medium));
    description_ = new QLabel(QString::fromStdString(Foundation::localizedString(description)), this);
    description_->setObjectName(QStringLiteral("description"));
    description_->setFont(permissionFont(12, QFont::Normal));
    description_->setWordWrap(true);
    description_->setStyleSheet(QStringLiteral("color: rgba(128, 128, 128, 255);"));
    texts->addWidget(title_);
    texts->addWidget(description_);
    // The texts take the free width, so the description wraps only where it must.
    row->addLayout(texts, 1);

    checkmark_ = new PermissionSymbolView("checkmark.circle.fill", 20, [] { return permissionGreen; }, this);
    checkmark_->setObjectName(QStringLiteral("checkmark"));
    checkmark_->setFixedSize(22, 22);
    // The small control size's spinner, turning while it shows.
    spinner_ = new SFSymbols::SymbolProgressIndicator(16, this);
    spinner_->setObjectName(QStringLiteral("spinner"));
    grantButton_ = new QPushButton(QString::fromStdString(Foundation::localizedString("Grant")), this);
    grantButton_->setObjectName(QStringLiteral("grant"));
    grantButton_->setMinimumHeight(28);
    QObject::connect(grantButton_, &QPushButton::clicked, this, [this] {
        if (action_) {
            // Calling a copy keeps the callable alive until it returns, even if the action leads
            // to this card being destroyed.
            auto action = action_;
            action();
        }
    });
    row->addWidget(checkmark_, 0, Qt::AlignVCenter);
    row->addWidget(spinner_, 0, Qt::AlignVCenter);
    row->addWidget(grantButton_, 0, Qt::AlignVCenter);
    // All three trailing controls are in the row by now; this leaves exactly one visible, and the
    // hidden ones take no space.
    setState(isGranted_, isRequesting_);
}

// Granted wins over requesting: with both flags true the checkmark shows, not the spinner.
PermissionCard::Status PermissionCard::status(bool isGranted, bool isRequesting) {
    if (isGranted) {
        return Status::granted;
    }
    return isRequesting ? Status::requesting : Status::grant;
}

QColor PermissionCard::backgroundFill(bool isGranted) {
    QColor fill = isGranted ? permissionGreen : QColor(142, 142, 147);
    // The fill is a faint tint, 12 percent green when granted and 10 percent grey otherwise, so
    // what lies behind the card shows through.
    fill.setAlphaF(isGranted ? 0.12f : 0.1f);
    return fill;
}

QColor PermissionCard::iconColor(bool isGranted, bool dark) {
    if (isGranted) {
        return permissionGreen;
    }
    // An alpha of 217 out of 255 is about 85 percent, for white on dark and black on light alike.
    return dark ? QColor(255, 255, 255, 217) : QColor(0, 0, 0, 217);
}

QString PermissionCard::title() const { return title_->text(); }
QString PermissionCard::description() const { return description_->text(); }

void PermissionCard::setState(bool isGranted, bool isRequesting) {
    isGranted_ = isGranted;
    isRequesting_ = isRequesting;
    auto shown = currentStatus();
    checkmark_->setVisible(shown == Status::granted);
    spinner_->setVisible(shown == Status::requesting);
    grantButton_->setVisible(shown == Status::grant);
    // The controls follow their visibility by themselves, but the background is painted from
    // `isGranted_` and needs a repaint.
    update();
}

void PermissionCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Only the rounded shape is filled; the corners outside the radius of 16 are left unpainted.
    shape.addRoundedRect(QRectF(rect()), 16, 16);
    painter.fillPath(shape, backgroundFill(isGranted_));
}

} // namespace Deskloom
