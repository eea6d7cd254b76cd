#include "Deskloom/Settings/FooterView.hpp"

#include "Deskloom/Settings/SettingsForm.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Foundation/Formatting/LocalizedString.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/Observation/ObservationRegistrar.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "SFSymbols/Views/SymbolViewSupport.hpp"
#include "Utils/Views/HoverViewModifier.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace Deskloom {

namespace {

bool footerIsDark(const QWidget& widget) {
    return SwiftUI::environment(widget).colorScheme == SwiftUI::ColorScheme::dark;
}

// The row look: a rounded rectangle of radius 8, in the accent colour while `filled`, its content light then.
void footerStyleRow(QPushButton& button, bool filled, bool dark) {
    QString text = filled || dark ? QStringLiteral("#ffffff") : QStringLiteral("#1d1d1f");
    button.setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 8px; text-align: left; "
                                        "padding: 0px; background-color: %1; color: %2; }"
                                        "QLabel { color: %2; background: transparent; }")
                             .arg(filled ? QStringLiteral("#007aff") : QStringLiteral("transparent"), text));
}

QLabel* footerSymbol(QWidget* parent, int size) {
    auto* symbol = new QLabel(parent);
    symbol->setFixedSize(size, size);
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setAttribute(Qt::WA_TransparentForMouseEvents);
    return symbol;
}

} // namespace

// MARK: - Section

FooterView::FooterView(Selection selection, RequestLeave requestLeave, QWidget* parent)
    : NSView(parent), selection_(std::move(selection)), requestLeave_(std::move(requestLeave)) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(6, 0, 6, 5);
    stack->setSpacing(0);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setContentsMargins(0, 0, 0, 0);
    auto* dividerHolder = new QVBoxLayout;
    dividerHolder->setContentsMargins(0, 0, 0, 5);
    dividerHolder->addWidget(divider);
    stack->addLayout(dividerHolder);

    header_ = new QPushButton(this);
    header_->setFixedHeight(34);
    auto* label = new QHBoxLayout(header_);
    label->setContentsMargins(8, 0, 8, 0);
    label->setSpacing(8);
    auto* symbol = footerSymbol(header_, 18);
    symbol->setObjectName(QStringLiteral("slider.horizontal.3"));
    label->addWidget(symbol);
    auto* title = new QLabel(QString::fromStdString(Foundation::localizedString("Preferences")), header_);
    QFont font = title->font();
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    title->setFont(font);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->addWidget(title);
    label->addStretch(1);
    chevron_ = footerSymbol(header_, 12);
    label->addWidget(chevron_);
    stack->addWidget(header_);
    QObject::connect(header_, &QPushButton::clicked, this, [this] { pressHeader(); });
    // Hovered, the header's content is in the dark scheme.
    headerHover_ = Utils::hoverViewModifier(header_, true, Utils::roundedRectangleShape(8));

    rows_ = new QWidget(this);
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
    stack->addWidget(rows_);

    shownSelection_ = selection_.get();
    isExpanded_ = shownSelection_.has_value();
    observeSelection();
    SwiftUI::onColorSchemeChange(*header_, [this](SwiftUI::ColorScheme) { update(); }, this);
}

FooterView::~FooterView() {
    *alive_ = false;
    headerTask_.cancel();
}

bool FooterView::isHeaderHighlighted() const { return !isExpanded_ && selection_.get().has_value(); }

bool FooterView::showsChevron() const { return !isExpanded_; }

void FooterView::pressHeader() {
    if (isExpanded_ || selection_.get().has_value()) {
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    auto action = [this, alive] {
        if (auto held = alive.lock(); held && *held) {
            selection_.set(Page::stage);
            shownSelection_ = Page::stage;
            setExpanded(true);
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
        return;
    }
    shownSelection_ = current;
    setExpanded(current.has_value());
}

void FooterView::setExpanded(bool expanded) {
    isExpanded_ = expanded;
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
    update();
}

void FooterView::viewDidMoveToWindow() {
    NSView::viewDidMoveToWindow();
    update();
}

void FooterView::update() {
    bool dark = footerIsDark(*header_);
    bool highlighted = isHeaderHighlighted();
    footerStyleRow(*header_, highlighted, dark);
    // A collapsed section lights up under the pointer; the open one does not.
    headerHover_->setEnable(!isExpanded_);
    auto* symbol = header_->findChild<QLabel*>(QStringLiteral("slider.horizontal.3"));
    const auto scheme = dark || highlighted ? SwiftUI::ColorScheme::dark : SwiftUI::ColorScheme::light;
    symbol->setPixmap(SFSymbols::symbolPixmap("slider.horizontal.3", scheme, 14, SwiftUI::Color::primary()));
    chevron_->setVisible(!isExpanded_);
    chevron_->setPixmap(SFSymbols::symbolPixmap("chevron.right", scheme, 11, SwiftUI::Color::primary(),
                                                SwiftUI::FontWeight::semibold));
    rows_->setVisible(isExpanded_);
    for (auto* item : items_) {
        item->setSelected(shownSelection_ == item->page());
    }
}

// MARK: - Row

DeskloomPreferenceSidebarItem::DeskloomPreferenceSidebarItem(Page page, std::function<void(Page)> select,
                                                             QWidget* parent)
    : NSView(parent), page_(page) {
    auto* holder = new QVBoxLayout(this);
    holder->setContentsMargins(0, 0, 0, 0);
    button_ = new QPushButton(this);
    button_->setFixedHeight(34);
    auto* label = new QHBoxLayout(button_);
    label->setContentsMargins(31, 0, 8, 0);
    label->setSpacing(8);
    auto* symbol = footerSymbol(button_, 18);
    symbol->setObjectName(QStringLiteral("symbol"));
    label->addWidget(symbol);
    auto* title = new QLabel(QString::fromStdString(DeskloomWorkspacePreferences::title(page)), button_);
    title->setObjectName(QStringLiteral("title"));
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->addWidget(title);
    label->addStretch(1);
    holder->addWidget(button_);
    QObject::connect(button_, &QPushButton::clicked, this, [this, select = std::move(select)] { select(page_); });
    hover_ = Utils::hoverViewModifier(button_, true, Utils::roundedRectangleShape(8));
    SwiftUI::onColorSchemeChange(*button_, [this](SwiftUI::ColorScheme) { update(); }, this);
}

void DeskloomPreferenceSidebarItem::setSelected(bool selected) {
    if (selected_ != selected) {
        selected_ = selected;
    }
    update();
}

void DeskloomPreferenceSidebarItem::update() {
    bool dark = footerIsDark(*button_);
    footerStyleRow(*button_, selected_, dark);
    hover_->setEnable(!selected_);
    auto* symbol = button_->findChild<QLabel*>(QStringLiteral("symbol"));
    symbol->setPixmap(
        SFSymbols::symbolPixmap(DeskloomWorkspacePreferences::symbol(page_),
                                dark || selected_ ? SwiftUI::ColorScheme::dark : SwiftUI::ColorScheme::light,
                                14, selected_ ? SwiftUI::Color::primary() : SwiftUI::Color::secondary()));
    auto* title = button_->findChild<QLabel*>(QStringLiteral("title"));
    QFont font = title->font();
    font.setPixelSize(13);
    font.setWeight(selected_ ? QFont::Medium : QFont::Normal);
    title->setFont(font);
}

} // namespace Deskloom
