#include "Deskloom/Settings/FooterView.hpp"

#include "Platform/AppKit/NSColor.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Foundation/Formatting/LocalizedString.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/Observation/ObservationRegistrar.hpp"
#include "Platform/QuartzCore/CAAnimation.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "Platform/SwiftUI/Views/Shapes.hpp"
#include "Platform/SwiftUI/Views/SymbolImage.hpp"
#include "Utils/Views/HoverViewModifier.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Deskloom {

namespace {

QColor footerColor(const SwiftUI::Color& color, const SwiftUI::EnvironmentValues& environment) {
    const auto resolved = color.resolve(environment);
    return QColor::fromRgbF(resolved.red, resolved.green, resolved.blue, resolved.opacity);
}

// A symbol drawn as it paints, at the resolution it is painted at and in the scheme it is drawn in.
class FooterSymbol final : public QLabel {
public:
    FooterSymbol(QWidget* parent, int side) : QLabel(parent) {
        setFixedSize(side, side);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        SwiftUI::onColorSchemeChange(*this, [this](SwiftUI::ColorScheme) { update(); }, this);
    }
    void setImage(SwiftUI::Image image, double pointSize) {
        image_ = std::move(image);
        pointSize_ = pointSize;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!image_) {
            return;
        }
        QPainter painter(this);
        const QImage picture =
            SwiftUI::symbolImage(*image_, SwiftUI::environment(*this), pointSize_, SwiftUI::symbolScale(painter));
        if (picture.isNull()) {
            return;
        }
        const QSizeF drawn = picture.deviceIndependentSize();
        painter.drawImage(QRectF(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn),
                          picture);
    }

private:
    std::optional<SwiftUI::Image> image_;
    double pointSize_ = 0;
};

FooterSymbol* footerSymbol(QWidget* parent, int size) { return new FooterSymbol(parent, size); }

SwiftUI::Image footerSymbolImage(const std::string& name, double size, SwiftUI::FontWeight weight,
                                 const SwiftUI::Color& color) {
    return SwiftUI::Image::systemName(name)
        .font(size, weight)
        .symbolRenderingMode(SwiftUI::SymbolRenderingMode::monochrome)
        .foregroundStyle({color});
}

} // namespace

// The label of a header or row button: its own rounded background (the accent colour, at the share `fill` gives),
// drawn over the hover style's light; its content in the dark scheme while it is lit.
class SidebarButtonLabel final : public QWidget {
public:
    SidebarButtonLabel(QPushButton* button, int leading, std::function<double()> fill)
        : QWidget(button), fill_(std::move(fill)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* holder = new QHBoxLayout(button);
        holder->setContentsMargins(0, 0, 0, 0);
        holder->addWidget(this);
        row = new QHBoxLayout(this);
        row->setContentsMargins(leading, 0, 8, 0);
        row->setSpacing(8);
    }

    // The title in the primary colour of the scheme the label is drawn in.
    QLabel* addTitle(const std::string& text) {
        auto* title = new QLabel(QString::fromStdString(text), this);
        title->setObjectName(QStringLiteral("title"));
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Inside a button a label would take the button's text colour.
        title->setForegroundRole(QPalette::WindowText);
        SwiftUI::followEnvironment(*title, [title](const SwiftUI::EnvironmentValues& environment) {
            QPalette palette = title->palette();
            palette.setColor(QPalette::WindowText, footerColor(SwiftUI::Color::primary(), environment));
            title->setPalette(palette);
        });
        row->addWidget(title);
        return title;
    }

    void setLit(bool lit) {
        if (lit_ == lit) {
            return;
        }
        lit_ = lit;
        SwiftUI::setEnvironmentValue(*this, SwiftUI::colorSchemeEnvironmentKey,
                                     lit ? QVariant(static_cast<int>(SwiftUI::ColorScheme::dark)) : QVariant());
        update();
    }

    QHBoxLayout* row = nullptr;

protected:
    void paintEvent(QPaintEvent*) override {
        const double share = std::clamp(fill_(), 0.0, 1.0);
        if (share <= 0) {
            return;
        }
        // The accent of the scheme around the button, not of the dark one its content takes.
        const QWidget* around = parentWidget() && parentWidget()->parentWidget() ? parentWidget()->parentWidget()
                                                                                 : this;
        QColor accent = footerColor(SwiftUI::Color::accentColor(), SwiftUI::environment(*around));
        accent.setAlphaF(static_cast<float>(accent.alphaF() * share));
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(SwiftUI::roundedRectanglePath(QRectF(rect()), 8, SwiftUI::RoundedCornerStyle::continuous),
                         accent);
    }

private:
    std::function<double()> fill_;
    bool lit_ = false;
};

namespace {

// Holds the rows at their own height and shows as much of them as its own height allows.
class FooterRowsClip final : public QWidget {
public:
    using QWidget::QWidget;
    QWidget* rows = nullptr;

protected:
    void resizeEvent(QResizeEvent*) override {
        if (rows) {
            rows->setGeometry(0, 0, width(), rows->sizeHint().height());
        }
    }
};

// The divider's line above the header, and the room it takes.
constexpr int footerDividerHeight = 1;
constexpr int footerDividerGap = 5;

} // namespace

// MARK: - Section

FooterView::FooterView(Selection selection, RequestLeave requestLeave, QWidget* parent)
    : NSView(parent), selection_(std::move(selection)), requestLeave_(std::move(requestLeave)),
      ticker_([this](double now) { return highlight_.isMoving(now) || expansion_.isMoving(now); }, [this] { frame(); }) {
    auto* stack = new QVBoxLayout(this);
    // The divider is drawn by the section itself, across its whole width.
    stack->setContentsMargins(6, footerDividerHeight + footerDividerGap, 6, 5);
    stack->setSpacing(0);

    header_ = new QPushButton(this);
    header_->setFixedHeight(34);
    // Read as it draws: the light follows the selection as the header shows it.
    headerLabel_ = new SidebarButtonLabel(header_, 8, [this] {
        followHighlight();
        return headerHighlight();
    });
    auto* symbol = footerSymbol(headerLabel_, 18);
    symbol->setObjectName(QStringLiteral("slider.horizontal.3"));
    symbol->setImage(footerSymbolImage("slider.horizontal.3", 14, SwiftUI::FontWeight::regular, SwiftUI::Color::primary()),
                     14);
    headerLabel_->row->addWidget(symbol);
    auto* title = headerLabel_->addTitle(Foundation::localizedString("Preferences"));
    QFont font = title->font();
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    title->setFont(font);
    headerLabel_->row->addStretch(1);
    auto* chevron = footerSymbol(headerLabel_, 12);
    chevron->setObjectName(QStringLiteral("chevron.right"));
    chevron->setImage(footerSymbolImage("chevron.right", 11, SwiftUI::FontWeight::semibold, SwiftUI::Color::primary()),
                      11);
    chevron_ = chevron;
    headerLabel_->row->addWidget(chevron_);
    stack->addWidget(header_);
    QObject::connect(header_, &QPushButton::clicked, this, [this] { pressHeader(); });
    headerHover_ = Utils::applyHoverButtonStyle(header_, true, Utils::roundedRectangleShape(8));

    auto* clip = new FooterRowsClip(this);
    rowsHolder_ = clip;
    rows_ = new QWidget(clip);
    clip->rows = rows_;
    auto* rows = new QVBoxLayout(rows_);
    rows->setContentsMargins(0, 3, 0, 3);
    rows->setSpacing(3);
    for (auto page : DeskloomWorkspacePreferences::pages) {
        auto* item = new DeskloomPreferenceSidebarItem(
            page,
            [this](Page chosen) {
                selection_.set(chosen);
                selectionDidChange();
            },
            rows_);
        rows->addWidget(item);
        items_.push_back(item);
    }
    stack->addWidget(rowsHolder_);

    shownSelection_ = selection_.get();
    isExpanded_ = shownSelection_.has_value();
    expansion_.jump(isExpanded_ ? 1 : 0);
    highlight_.jump(isHeaderHighlighted() ? 1 : 0);
    observeSelection();
    update();
}

FooterView::~FooterView() {
    *alive_ = false;
    headerTask_.cancel();
}

bool FooterView::isHeaderHighlighted() const { return !isExpanded_ && selection_.get().has_value(); }

bool FooterView::showsChevron() const { return !isExpanded_; }

double FooterView::headerHighlight() const {
    return std::clamp(highlight_.value(CACurrentMediaTime()), 0.0, 1.0);
}

double FooterView::expansion() const { return std::clamp(expansion_.value(CACurrentMediaTime()), 0.0, 1.0); }

void FooterView::pressHeader() {
    if (isExpanded_ || selection_.get().has_value()) {
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    auto action = [this, alive] {
        if (auto held = alive.lock(); held && *held) {
            selection_.set(Page::stage);
            shownSelection_ = Page::stage;
            setExpanded(true, true);
        }
    };
    auto requestLeave = requestLeave_;
    headerTask_ = Concurrency::spawn(Concurrency::MainActor::shared(),
                                     [requestLeave, action]() -> Concurrency::Task<void> {
                                         // Refused: nothing changes.
                                         co_await requestLeave(action);
                                     });
}

void FooterView::selectionDidChange() {
    auto current = selection_.get();
    if (current == shownSelection_) {
        update();
        return;
    }
    shownSelection_ = current;
    setExpanded(current.has_value(), true);
}

void FooterView::setExpanded(bool expanded, bool animated) {
    isExpanded_ = expanded;
    const double target = expanded ? 1 : 0;
    if (animated) {
        expansion_.animate(target, CACurrentMediaTime(), SwiftUI::Timing::of(expansionSpring));
    } else {
        expansion_.jump(target);
    }
    update();
}

// The window's selection is observable: a change of it while this section lives is read on the main queue.
void FooterView::observeSelection() {
    std::weak_ptr<bool> alive = alive_;
    Observation::withObservationTracking([this] { return selection_.get(); },
                                         [this, alive] {
                                             Foundation::DispatchQueue::main().async([this, alive] {
                                                 if (auto held = alive.lock(); held && *held) {
                                                     selectionDidChange();
                                                     observeSelection();
                                                 }
                                             });
                                         });
}

void FooterView::showEvent(QShowEvent* event) {
    NSView::showEvent(event);
    selectionDidChange();
}

void FooterView::viewDidMoveToWindow() {
    NSView::viewDidMoveToWindow();
    update();
}

void FooterView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // One device pixel of the separator colour, reaching past the section's padding to the sidebar's edges.
    const double pixel = 1 / std::max(1.0, std::abs(painter.deviceTransform().m22()));
    painter.fillRect(QRectF(0, 0, width(), pixel),
                     footerColor(SwiftUI::Color(NSColor::separatorColor()), SwiftUI::environment(*this)));
}

void FooterView::followHighlight() {
    const bool highlighted = isHeaderHighlighted();
    const double target = highlighted ? 1 : 0;
    if (highlight_.target() != target) {
        highlight_.animate(target, CACurrentMediaTime(), SwiftUI::Timing::of(highlightSpring));
        ticker_.update();
    }
    headerLabel_->setLit(highlighted);
}

void FooterView::update() {
    followHighlight();
    // A collapsed section lights up under the pointer; the open one does not.
    headerHover_->setEnable(!isExpanded_);
    chevron_->setVisible(!isExpanded_);
    for (auto* item : items_) {
        item->setSelected(shownSelection_ == item->page());
    }
    ticker_.update();
    frame();
}

void FooterView::frame() {
    const int full = rows_->sizeHint().height();
    const int shown = static_cast<int>(std::lround(expansion() * full));
    // The rows come and go at once; the section's height follows the spring.
    rows_->setVisible(isExpanded_);
    rowsHolder_->setFixedHeight(shown);
    rowsHolder_->setVisible(shown > 0);
    rows_->setGeometry(0, 0, rowsHolder_->width(), full);
    headerLabel_->update();
    NSView::update();
}

// MARK: - Row

DeskloomPreferenceSidebarItem::DeskloomPreferenceSidebarItem(Page page, std::function<void(Page)> select,
                                                             QWidget* parent)
    : NSView(parent), page_(page) {
    auto* holder = new QVBoxLayout(this);
    holder->setContentsMargins(0, 0, 0, 0);
    button_ = new QPushButton(this);
    button_->setFixedHeight(34);
    label_ = new SidebarButtonLabel(button_, 31, [this] { return selected_ ? 1.0 : 0.0; });
    auto* symbol = footerSymbol(label_, 18);
    symbol->setObjectName(QStringLiteral("symbol"));
    label_->row->addWidget(symbol);
    label_->addTitle(DeskloomWorkspacePreferences::title(page));
    label_->row->addStretch(1);
    holder->addWidget(button_);
    QObject::connect(button_, &QPushButton::clicked, this, [this, select = std::move(select)] { select(page_); });
    hover_ = Utils::applyHoverButtonStyle(button_, true, Utils::roundedRectangleShape(8));
    update();
}

void DeskloomPreferenceSidebarItem::setSelected(bool selected) {
    if (selected_ != selected) {
        selected_ = selected;
        update();
    }
}

void DeskloomPreferenceSidebarItem::update() {
    hover_->setEnable(!selected_);
    label_->setLit(selected_);
    label_->update();
    auto* symbol = static_cast<FooterSymbol*>(label_->findChild<QLabel*>(QStringLiteral("symbol")));
    symbol->setImage(footerSymbolImage(DeskloomWorkspacePreferences::symbol(page_), 14, SwiftUI::FontWeight::regular,
                                       selected_ ? SwiftUI::Color::primary() : SwiftUI::Color::secondary()),
                     14);
    auto* title = label_->findChild<QLabel*>(QStringLiteral("title"));
    QFont font = title->font();
    font.setPixelSize(13);
    font.setWeight(selected_ ? QFont::Medium : QFont::Normal);
    title->setFont(font);
}

} // namespace Deskloom
