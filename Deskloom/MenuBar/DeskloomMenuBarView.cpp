#include "Deskloom/MenuBar/DeskloomMenuBarView.hpp"

#include "Deskloom/MenuBar/DeskloomMenuBarPanel.hpp"
#include "Deskloom/MenuBar/DeskloomMenuBarSubmenus.hpp"
#include "Deskloom/Preferences/DeskloomPreferences.hpp"
#include "Platform/AppKit/Views/NSVisualEffectView.hpp"
#include "Platform/Foundation/Formatting/LocalizedString.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/Observation/ObservationRegistrar.hpp"
#include "Platform/AppKit/Views/WidgetWindowContent.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "Platform/SwiftUI/Views/Shapes.hpp"
#include "Platform/SwiftUI/Views/SymbolImage.hpp"
#include "SFSymbols/Views/SymbolViewSupport.hpp"
#include "Utils/Views/GlassBackgroundView.hpp"
#include "Utils/Views/HoverViewModifier.hpp"
#include "Utils/Views/ViewBackground.hpp"
#include "Workspace/Stash/StashTheme.hpp"
#include "Workspace/StashViews/StashIconBadge.hpp"
#include "Workspace/StashViews/StashViewPainting.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>
#include <cctype>

namespace Deskloom {

namespace {

using SwiftUI::ColorScheme;

ColorScheme menuBarScheme(const QWidget& widget) { return SwiftUI::environment(widget).colorScheme; }

QColor menuBarPrimaryText(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? QColor(255, 255, 255, 230) : QColor(0, 0, 0, 217);
}
QColor menuBarSecondaryText(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? QColor(255, 255, 255, 140) : QColor(0, 0, 0, 128);
}

QColor menuBarColor(const SwiftUI::Color& color, const SwiftUI::EnvironmentValues& environment) {
    const auto resolved = color.resolve(environment);
    return QColor::fromRgbF(resolved.red, resolved.green, resolved.blue, resolved.opacity);
}

QPixmap menuBarSymbol(const std::string& name, ColorScheme scheme, double pointSize, bool secondary,
                      SwiftUI::FontWeight weight = SwiftUI::FontWeight::regular) {
    return SFSymbols::symbolPixmap(name, scheme, pointSize, secondary ? SwiftUI::Color::secondary() : SwiftUI::Color::primary(),
                                   weight);
}

void setMenuBarFont(QWidget& widget, int pixelSize, QFont::Weight weight) {
    QFont font = widget.font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    widget.setFont(font);
}

void setMenuBarTextColor(QLabel& label, const QColor& color) {
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, color);
    label.setPalette(palette);
}

// A one-line label cut at its tail when narrow.
class MenuBarElidingLabel final : public QLabel {
public:
    explicit MenuBarElidingLabel(QString text, QWidget* parent = nullptr) : QLabel(parent), full_(std::move(text)) {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(full_);
    }
    const QString& fullText() const { return full_; }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        setText(fontMetrics().elidedText(full_, Qt::ElideRight, width()));
    }

private:
    QString full_;
};

// A binding to a row's hover state, safe once the row is gone.
template <class Row> SwiftUI::Binding<bool> menuBarRowHoverBinding(Row* row) {
    QPointer<Row> weakRow = row;
    return SwiftUI::Binding<bool>([weakRow] { return weakRow && weakRow->isHovered(); },
                                  [weakRow](bool value) {
                                      if (weakRow) {
                                          weakRow->setHovered(value);
                                      }
                                  });
}

} // namespace

namespace {

// The regular material in a rounded rectangle, light or dark as the column's texts are, read at each paint so
// that it follows an appearance change.
class DeskloomMenuBarMaterialBackground final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 12, 12);
        bool dark = menuBarScheme(*this) == ColorScheme::dark;
        painter.fillPath(shape, NSVisualEffectView::fillColor(NSVisualEffectMaterial::menu, dark, true));
    }
};

} // namespace

void applyDeskloomMenuBarBackground(QWidget* view) {
    if (Utils::systemGlassAvailable()) {
        Utils::glassBackground(view, 12, 17, std::nullopt, false);
    } else {
        auto* background = new DeskloomMenuBarMaterialBackground;
        background->setObjectName(QStringLiteral("menuBarMaterial"));
        Utils::placeViewBehind(view, background);
    }
}

// MARK: - Command row

DeskloomMenuButton::DeskloomMenuButton(std::function<void()> action, QWidget* label, std::optional<std::string> shortcut,
                                       QWidget* parent)
    : NSView(parent), action_(std::move(action)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedHeight(rowHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 0);
    label->setParent(this);
    label_ = label;
    layout->addWidget(label, 1, Qt::AlignLeft | Qt::AlignVCenter);
    shortcut_ = new QLabel(this);
    shortcut_->setObjectName("menuButtonShortcut");
    setMenuBarFont(*shortcut_, 11, QFont::Normal);
    layout->addWidget(shortcut_, 0, Qt::AlignRight | Qt::AlignVCenter);
    setShortcut(std::move(shortcut));
    Utils::hoverViewModifier(this, true, Utils::roundedRectangleShape(8));
    // Texts and symbols in the scheme the row is drawn in: the dark one while hovered.
    SwiftUI::onColorSchemeChange(*this, [this](ColorScheme scheme) {
        if (label_) {
            for (auto* text : label_->findChildren<QLabel*>()) {
                setMenuBarTextColor(*text, menuBarPrimaryText(scheme));
                const auto symbolName = text->property("symbolName").toString();
                if (!symbolName.isEmpty()) {
                    text->setPixmap(menuBarSymbol(symbolName.toStdString(), scheme, 13, false));
                }
            }
        }
        setMenuBarTextColor(*shortcut_, menuBarSecondaryText(scheme));
    });
    // Moving onto a command closes any open submenu at once.
    DeskloomMenuBarHoverTracker::install(this, [](std::shared_ptr<NSWindow> window, bool inside) {
        if (auto panel = std::dynamic_pointer_cast<DeskloomMenuBarPanel>(window); panel && inside) {
            panel->closeSubmenu(nullptr);
        }
    });
}

void DeskloomMenuButton::setShortcut(std::optional<std::string> shortcut) {
    shortcut_->setText(shortcut ? QString::fromStdString(*shortcut) : QString());
    shortcut_->setVisible(shortcut.has_value());
}

std::optional<std::string> DeskloomMenuButton::shortcut() const {
    if (shortcut_->isHidden()) {
        return std::nullopt;
    }
    return shortcut_->text().toStdString();
}

QString DeskloomMenuButton::labelText() const {
    if (!label_) {
        return {};
    }
    if (auto* own = qobject_cast<QLabel*>(label_.data())) {
        return own->text();
    }
    for (auto* text : label_->findChildren<QLabel*>()) {
        if (!text->text().isEmpty()) {
            return text->text();
        }
    }
    return {};
}

void DeskloomMenuButton::click() {
    if (action_) {
        action_();
    }
}

void DeskloomMenuButton::setKeyboardShortcut(std::string key, NSEventModifierFlags modifiers) {
    keyEquivalent_ = std::move(key);
    keyEquivalentModifiers_ = modifiers;
}

bool DeskloomMenuButton::performKeyEquivalent(const NSEvent& event) {
    constexpr NSEventModifierFlags compared =
        NSEventModifierFlagCommand | NSEventModifierFlagShift | NSEventModifierFlagOption | NSEventModifierFlagControl;
    if (keyEquivalent_.empty() || event.type() != NSEventTypeKeyDown ||
        (event.modifierFlags() & compared) != keyEquivalentModifiers_) {
        return false;
    }
    std::string typed = event.charactersIgnoringModifiers();
    std::transform(typed.begin(), typed.end(), typed.begin(), [](unsigned char c) { return std::tolower(c); });
    if (typed != keyEquivalent_) {
        return false;
    }
    click();
    return true;
}

void DeskloomMenuButton::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void DeskloomMenuButton::mouseReleaseEvent(QMouseEvent* event) {
    const bool tapped = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    if (tapped) {
        click();
    }
}

QWidget* DeskloomMenuButton::makeLabel(const std::optional<std::string>& symbolName, const std::string& text,
                                       int symbolWidth, int spacing) {
    auto* holder = new QWidget();
    holder->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    if (symbolName) {
        auto* symbol = new QLabel(holder);
        symbol->setObjectName("menuButtonSymbol");
        symbol->setProperty("symbolName", QString::fromStdString(*symbolName));
        symbol->setFixedWidth(symbolWidth);
        symbol->setAlignment(Qt::AlignCenter);
        layout->addWidget(symbol);
    }
    auto* label = new QLabel(QString::fromStdString(text), holder);
    setMenuBarFont(*label, 13, QFont::Normal);
    layout->addWidget(label);
    layout->addStretch(1);
    return holder;
}

// MARK: - Profile row

namespace {

// The 26-point rounded tile with the profile's symbol.
class MenuBarProfileTile final : public QWidget {
public:
    MenuBarProfileTile(std::string symbolName, std::optional<SwiftUI::Color> color, QWidget* parent)
        : QWidget(parent), symbolName_(std::move(symbolName)), color_(std::move(color)) {
        setFixedSize(26, 26);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto scheme = menuBarScheme(*this);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(0, 0, 26, 26), 7, 7);
        painter.fillPath(tile, SFSymbols::symbolQColor(color_.value_or(SwiftUI::Color::secondary()), scheme));
        const QPixmap glyph = menuBarSymbol(symbolName_, scheme, 14, false);
        if (!glyph.isNull()) {
            QSizeF drawn = glyph.deviceIndependentSize();
            drawn.scale(16, 16, Qt::KeepAspectRatio);
            painter.drawPixmap(QRectF(13 - drawn.width() / 2, 13 - drawn.height() / 2, drawn.width(), drawn.height()),
                               glyph, QRectF(glyph.rect()));
        }
    }

private:
    std::string symbolName_;
    std::optional<SwiftUI::Color> color_;
};

// A symbol that fills its square, drawn as it paints at the resolution it is painted at, in the primary colour of
// the scheme it is drawn in.
class MenuBarFittedSymbol final : public QLabel {
public:
    MenuBarFittedSymbol(std::string name, int side, QWidget* parent) : QLabel(parent), name_(std::move(name)) {
        setFixedSize(side, side);
        SwiftUI::onColorSchemeChange(*this, [this](ColorScheme) { update(); }, this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QImage picture =
            SwiftUI::symbolImage(SwiftUI::Image::systemName(name_).resizable(), SwiftUI::environment(*this), width(),
                                 SwiftUI::symbolScale(painter));
        if (!picture.isNull()) {
            painter.drawImage(QRectF(QPointF(0, 0), picture.deviceIndependentSize()), picture);
        }
    }

private:
    std::string name_;
};

// The shortcut badge: its text in the primary colour on a quaternary fill, inside a hairline of one device pixel
// in the tertiary colour, all in the scheme the row is drawn in.
class MenuBarShortcutBadge final : public QLabel {
public:
    MenuBarShortcutBadge(const QString& text, QWidget* parent) : QLabel(text, parent) {
        SwiftUI::followEnvironment(*this, [this](const SwiftUI::EnvironmentValues& environment) {
            QPalette colours = palette();
            colours.setColor(QPalette::WindowText, menuBarColor(SwiftUI::Color::primary(), environment));
            setPalette(colours);
        });
    }

    // Points to pixels of the display the badge is on.
    double displayScale() const {
        auto window = WidgetWindowContent::windowOfWidget(this);
        return window ? std::max(1.0, window->backingScaleFactor()) : 2.0;
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            const auto environment = SwiftUI::environment(*this);
            const double hairline = 1 / displayScale();
            const QRectF inside = QRectF(rect()).adjusted(hairline / 2, hairline / 2, -hairline / 2, -hairline / 2);
            const auto shape = SwiftUI::roundedRectanglePath(QRectF(rect()), 4, SwiftUI::RoundedCornerStyle::continuous);
            painter.fillPath(shape, SwiftUI::contentColor(environment.colorScheme, 0.1));
            QPen pen(menuBarColor(SwiftUI::Color::tertiary(), environment), hairline, Qt::SolidLine, Qt::FlatCap,
                     Qt::MiterJoin);
            pen.setMiterLimit(10);
            painter.setPen(pen);
            painter.drawPath(SwiftUI::roundedRectanglePath(inside, 4 - hairline / 2, SwiftUI::RoundedCornerStyle::continuous));
        }
        QLabel::paintEvent(event);
    }
};

} // namespace

DeskloomMenuBarProfileRow::DeskloomMenuBarProfileRow(DeskloomMenuBarProfileRowModel model,
                                                     std::shared_ptr<const DeskloomMenuBarProfileActionHandling> actions,
                                                     QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedHeight(static_cast<int>(DeskloomMenuBarListMetrics::profileRowHeight));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(10);
    layout->addWidget(new MenuBarProfileTile(model_.symbolName, model_.tileColor, this));

    auto* texts = new QHBoxLayout();
    texts->setSpacing(6);
    title_ = new MenuBarElidingLabel(QString::fromStdString(model_.title), this);
    title_->setObjectName("profileTitle");
    setMenuBarFont(*title_, 13, QFont::Medium);
    texts->addWidget(title_, 1);
    if (model_.showsFullRestoreMark) {
        auto* mark = new MenuBarFittedSymbol("square.stack.3d.down.right.fill", 15, this);
        mark->setObjectName("fullRestoreMark");
        texts->addWidget(mark);
    }
    if (model_.badgeText) {
        auto* badge = new MenuBarShortcutBadge(QString::fromStdString(*model_.badgeText), this);
        badge->setObjectName("shortcutBadge");
        setMenuBarFont(*badge, 9, QFont::Medium);
        badge->setContentsMargins(3, 2, 3, 2);
        texts->addWidget(badge);
    }
    auto* chevron = new QLabel(this);
    chevron->setObjectName("profileChevron");
    texts->addWidget(chevron);
    layout->addLayout(texts, 1);
    // The name and chevron in the row's scheme: the dark one on the highlight (the mark and badge follow it too).
    SwiftUI::onColorSchemeChange(*this, [this, chevron](ColorScheme scheme) {
        setMenuBarTextColor(*title_, menuBarPrimaryText(scheme));
        chevron->setPixmap(menuBarSymbol("chevron.right", scheme, 10, true, SwiftUI::FontWeight::semibold));
    });

    DeskloomMenuBarSubmenuConfiguration configuration;
    configuration.isEnabled = model_.isEnabled && !model_.isRestoring;
    configuration.isPresented = menuBarRowHoverBinding(this);
    anchor_ = new DeskloomMenuBarProfileMenuAnchor(model_.id, std::move(configuration), std::move(actions), this);
    setEnabled(model_.isEnabled);
}

QString DeskloomMenuBarProfileRow::titleText() const { return static_cast<MenuBarElidingLabel*>(title_)->fullText(); }

void DeskloomMenuBarProfileRow::setHovered(bool hovered) {
    if (hovered == isHovered_) {
        return;
    }
    isHovered_ = hovered;
    // The content turns to the dark scheme on the highlight, and back to the inherited one.
    SwiftUI::setEnvironmentValue(*this, SwiftUI::colorSchemeEnvironmentKey,
                                 hovered ? QVariant(static_cast<int>(ColorScheme::dark)) : QVariant());
    update();
}

void DeskloomMenuBarProfileRow::paintEvent(QPaintEvent*) {
    if (!isHovered_) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    // The scheme around the row decides, not the dark one its content takes.
    const auto around = parentWidget() ? menuBarScheme(*parentWidget()) : menuBarScheme(*this);
    painter.fillPath(shape, around == ColorScheme::dark ? Utils::HoverViewModifier::quaternaryFill()
                                                        : Utils::HoverViewModifier::accentColor());
}

// MARK: - Stash row

DeskloomMenuBarStashRow::DeskloomMenuBarStashRow(DeskloomMenuBarStashRowModel model,
                                                 std::shared_ptr<const DeskloomMenuBarStashActionHandling> actions,
                                                 QWidget* parent)
    : QWidget(parent), model_(std::move(model)), actions_(std::move(actions)) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(10);
    auto* badge = new Workspace::StashIconBadge(std::string(Workspace::StashTheme::stashedSymbolName), 26, 7, this);
    layout->addWidget(badge);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* title = new QLabel(QString::fromStdString(Foundation::localizedString("Stashed Workspace")), this);
    title->setObjectName("stashTitle");
    setMenuBarFont(*title, 13, QFont::Medium);
    texts->addWidget(title);
    auto* detail = new MenuBarElidingLabel(QString::fromStdString(model_.detail), this);
    detail->setObjectName("stashDetail");
    setMenuBarFont(*detail, 11, QFont::Normal);
    texts->addWidget(detail);
    layout->addLayout(texts, 1);

    auto* trailing = new QHBoxLayout();
    trailing->setSpacing(8);
    auto* age = new QLabel(QString::fromStdString(model_.age), this);
    age->setObjectName("stashAge");
    setMenuBarFont(*age, 11, QFont::Normal);
    trailing->addWidget(age);
    auto* chevron = new QLabel(this);
    trailing->addWidget(chevron);
    layout->addLayout(trailing);
    // The amber shades and texts of the scheme the card is in (it keeps it while its submenu is open).
    SwiftUI::onColorSchemeChange(*this, [this, badge, chevron, detail, age](ColorScheme scheme) {
        badge->setColorScheme(scheme);
        chevron->setPixmap(menuBarSymbol("chevron.right", scheme, 10, true, SwiftUI::FontWeight::semibold));
        Workspace::applyStashTextColors(*this, scheme);
        setMenuBarTextColor(*detail, menuBarSecondaryText(scheme));
        setMenuBarTextColor(*age, menuBarSecondaryText(scheme));
    });

    DeskloomMenuBarSubmenuConfiguration configuration;
    configuration.isEnabled = model_.isEnabled && !model_.isRestoring;
    configuration.isPresented = menuBarRowHoverBinding(this);
    anchor_ = new DeskloomMenuBarStashMenuAnchor(std::move(configuration), actions_, this);
    setEnabled(model_.isEnabled);
}

void DeskloomMenuBarStashRow::setHovered(bool hovered) {
    if (hovered != isHovered_) {
        isHovered_ = hovered;
        update();
    }
}

void DeskloomMenuBarStashRow::click() {
    if (!isEnabled() || model_.isRestoring || !actions_) {
        return;
    }
    actions_->resumeStash();
}

void DeskloomMenuBarStashRow::mousePressEvent(QMouseEvent* event) {
    // The whole card takes the click, gaps and padding included.
    event->accept();
}

void DeskloomMenuBarStashRow::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        click();
    }
}

void DeskloomMenuBarStashRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto scheme = menuBarScheme(*this);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(card, SFSymbols::symbolQColor(Workspace::StashTheme::accentFill(scheme, isHovered_), scheme));
    painter.setPen(Workspace::stashDashedBorderPen(scheme));
    painter.drawPath(card);
}

// MARK: - Column

DeskloomMenuBarView::DeskloomMenuBarView(std::shared_ptr<Workspace::WorkspaceStore> store,
                                         DeskloomPreferences& preferences,
                                         std::shared_ptr<const DeskloomMenuBarActionHandling> actions, QWidget* parent)
    : QWidget(parent), store_(store), preferences_(preferences), actions_(std::move(actions)) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(padding, padding, padding, padding);
    outer->setSpacing(0);
    auto* column = new QWidget(this);
    column_ = column;
    column->setFixedWidth(columnWidth);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    outer->addWidget(column);

    profilesBlock_ = new QVBoxLayout();
    profilesBlock_->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(profilesBlock_);
    stashBlock_ = new QVBoxLayout();
    stashBlock_->setContentsMargins(0, 4, 0, 2);
    layout->addLayout(stashBlock_);

    layout->addWidget(makeDeskloomMenuBarDivider(6, column));

    auto* commands = new QWidget(column);
    setMenuBarFont(*commands, 13, QFont::Normal);
    auto* commandLayout = new QVBoxLayout(commands);
    commandLayout->setContentsMargins(1, 0, 1, 0);
    commandLayout->setSpacing(0);
    auto handler = actions_;
    stashCommand_ = new DeskloomMenuButton(
        [handler] { handler->stashAllDesktops(); },
        DeskloomMenuButton::makeLabel(std::string(Workspace::StashTheme::stashActionSymbolName),
                                      Foundation::localizedString("Stash All Desktops\u2026")),
        std::nullopt, commands);
    auto* newWorkspace =
        new DeskloomMenuButton([handler] { handler->newWorkspace(); },
                               DeskloomMenuButton::makeLabel("plus", Foundation::localizedString("New workspace")),
                               std::nullopt, commands);
    auto* commandDivider = makeDeskloomMenuBarDivider(6, commands);
    auto* settings =
        new DeskloomMenuButton([handler] { handler->openSettings(); },
                               DeskloomMenuButton::makeLabel(std::nullopt, Foundation::localizedString("Settings...")),
                               std::string("\u2318 ,"), commands);
    settings->setKeyboardShortcut(",", NSEventModifierFlagCommand);
    auto* quit = new DeskloomMenuButton([handler] { handler->quit(); },
                                        DeskloomMenuButton::makeLabel(std::nullopt, Foundation::localizedString("Quit")),
                                        std::string("\u2318 Q"), commands);
    quit->setKeyboardShortcut("q", NSEventModifierFlagCommand);
    commands_ = {stashCommand_, newWorkspace, settings, quit};
    commandLayout->addWidget(stashCommand_);
    commandLayout->addWidget(newWorkspace);
    commandLayout->addWidget(commandDivider);
    commandLayout->addWidget(settings);
    commandLayout->addWidget(quit);
    layout->addWidget(commands);

    applyDeskloomMenuBarBackground(this);

    std::weak_ptr<bool> alive = alive_;
    preferencesSubscription_ = preferences_.changes().sink([this, alive](const DeskloomPreference&) {
        if (alive.lock()) {
            refresh();
        }
    });
    observe();
}

DeskloomMenuBarView::~DeskloomMenuBarView() { alive_.reset(); }

void DeskloomMenuBarView::observe() {
    auto store = store_.lock();
    if (!store) {
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    auto model = Observation::withObservationTracking(
        [&] { return DeskloomMenuBarViewModel::make(*store, preferences_.value(), Foundation::Date::now()); },
        [this, alive] {
            Foundation::DispatchQueue::main().async([this, alive] {
                if (alive.lock()) {
                    observe();
                }
            });
        });
    apply(std::move(model));
}

void DeskloomMenuBarView::refresh() {
    auto store = store_.lock();
    if (!store) {
        return;
    }
    apply(DeskloomMenuBarViewModel::make(*store, preferences_.value(), Foundation::Date::now()));
}

void DeskloomMenuBarView::apply(DeskloomMenuBarViewModel model) {
    const bool profilesChanged = !built_ || model.profiles != model_.profiles;
    const bool stashChanged = !built_ || model.stash != model_.stash;
    const bool shortcutChanged = !built_ || model.stashShortcutText != model_.stashShortcutText;
    model_ = std::move(model);
    built_ = true;
    if (profilesChanged) {
        rebuildProfiles();
    }
    if (stashChanged) {
        rebuildStash();
    }
    if (shortcutChanged) {
        stashCommand_->setShortcut(model_.stashShortcutText);
    }
    if (profilesChanged || stashChanged || shortcutChanged) {
        // Qt settles layouts on a later turn; the panel may measure before that, so settle them now, inner first.
        column_->layout()->invalidate();
        column_->layout()->activate();
        column_->updateGeometry();
        layout()->invalidate();
        layout()->activate();
        adjustSize();
    }
}

void DeskloomMenuBarView::rebuildProfiles() {
    // A submenu whose row is going closes with it.
    if (list_) {
        closeSubmenusBelow(*list_);
        list_->setParent(nullptr);
        list_->deleteLater();
        list_ = nullptr;
    }
    if (emptyState_) {
        emptyState_->setParent(nullptr);
        emptyState_->deleteLater();
        emptyState_ = nullptr;
    }
    auto* host = profilesBlock_->parentWidget();
    if (model_.profiles.empty()) {
        emptyState_ = new QWidget(host);
        emptyState_->setObjectName("emptyState");
        emptyState_->setFixedHeight(static_cast<int>(DeskloomMenuBarListMetrics::emptyStateHeight));
        auto* layout = new QVBoxLayout(emptyState_);
        layout->setSpacing(6);
        layout->addStretch(1);
        auto* symbol = new QLabel(emptyState_);
        symbol->setAlignment(Qt::AlignCenter);
        layout->addWidget(symbol);
        auto* text = new QLabel(QString::fromStdString(Foundation::localizedString("No Workspaces")), emptyState_);
        text->setObjectName("emptyStateText");
        text->setAlignment(Qt::AlignCenter);
        setMenuBarFont(*text, 13, QFont::DemiBold);
        layout->addWidget(text);
        SwiftUI::onColorSchemeChange(*emptyState_, [symbol, text](ColorScheme scheme) {
            symbol->setPixmap(menuBarSymbol("square.stack.3d.up.slash", scheme, 19, true));
            setMenuBarTextColor(*text, menuBarPrimaryText(scheme));
        });
        layout->addStretch(1);
        profilesBlock_->addWidget(emptyState_);
        // Shown now, not on a later turn, so the layout counts it at once.
        emptyState_->show();
        return;
    }
    list_ = new QScrollArea(host);
    list_->setObjectName("profileList");
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->setWidgetResizable(true);
    list_->setAttribute(Qt::WA_TranslucentBackground);
    list_->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget();
    content->setAttribute(Qt::WA_TranslucentBackground);
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (const auto& row : model_.profiles) {
        rows->addWidget(new DeskloomMenuBarProfileRow(row, actions_, content));
    }
    list_->setWidget(content);
    // The height comes from the rows, before the panel measures.
    list_->setFixedHeight(static_cast<int>(model_.listHeight));
    profilesBlock_->addWidget(list_);
    list_->show();
}

void DeskloomMenuBarView::rebuildStash() {
    if (stashRow_) {
        closeSubmenusBelow(*stashRow_);
        stashRow_->setParent(nullptr);
        stashRow_->deleteLater();
        stashRow_ = nullptr;
    }
    if (!model_.stash) {
        stashBlock_->setContentsMargins(0, 0, 0, 0);
        return;
    }
    stashBlock_->setContentsMargins(0, 4, 0, 2);
    stashRow_ = new DeskloomMenuBarStashRow(*model_.stash, actions_, stashBlock_->parentWidget());
    stashBlock_->addWidget(stashRow_);
    stashRow_->show();
}

void DeskloomMenuBarView::closeSubmenusBelow(QWidget& container) {
    // Qt tells only the widget whose parent changes, not the anchors deep below it.
    for (auto* child : container.findChildren<QWidget*>()) {
        if (auto* anchor = dynamic_cast<DeskloomMenuBarSubmenuAnchorView*>(child)) {
            anchor->viewWillMoveToWindow(nullptr);
        }
    }
}

std::vector<DeskloomMenuBarProfileRow*> DeskloomMenuBarView::profileRows() const {
    std::vector<DeskloomMenuBarProfileRow*> rows;
    if (list_ && list_->widget()) {
        // No meta-object of its own: found by its C++ type.
        for (auto* child : list_->widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (auto* row = dynamic_cast<DeskloomMenuBarProfileRow*>(child)) {
                rows.push_back(row);
            }
        }
    }
    return rows;
}

std::vector<DeskloomMenuButton*> DeskloomMenuBarView::commandRows() const { return commands_; }

} // namespace Deskloom
