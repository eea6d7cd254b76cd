#include "Workspace/StashViews/StashConfirmationView.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/AppKit/NSWorkspace+DesktopPictures.hpp"
#include "Platform/CoreGraphics/CGImageBridge.hpp"
#include "Platform/Foundation/Formatting/TextOperations.hpp"
#include "Platform/QuartzCore/CAAnimation.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "Platform/SwiftUI/Views/SystemControls.hpp"
#include "SFSymbols/Views/SymbolViewSupport.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"
#include "Workspace/Stash/StashTheme.hpp"
#include "Workspace/Stash/StashTimeFormatter.hpp"
#include "Workspace/StashViews/StashBorderedButton.hpp"
#include "Workspace/StashViews/StashNoteTextView.hpp"
#include "Workspace/StashViews/StashProminentButton.hpp"
#include "Workspace/StashViews/StashViewPainting.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTextLayout>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace Workspace {

namespace {

using WorkspaceResourceBundle::localizedString;

StashConfirmationView::SaveStashAsWorkspace& stashSaveAsWorkspaceAction() {
    static auto* action = new StashConfirmationView::SaveStashAsWorkspace();
    return *action;
}

QFont stashFormFont(const QWidget& widget, double size, QFont::Weight weight = QFont::Normal) {
    QFont font = widget.font();
    font.setPixelSize(static_cast<int>(size));
    font.setWeight(weight);
    return font;
}

QColor stashFormColor(const SwiftUI::Color& color, SwiftUI::ColorScheme scheme, double opacity = 1) {
    return SFSymbols::symbolQColor(StashTheme::withOpacity(color, opacity), scheme);
}

bool stashFormIsDark(SwiftUI::ColorScheme scheme) { return scheme == SwiftUI::ColorScheme::dark; }

// A rounded block with a fill and an inner border (dashed or solid), behind its children.
class StashFormRoundedBlock final : public QWidget {
public:
    using Style = std::function<void(QPainter&, const QRectF&)>;
    StashFormRoundedBlock(Style style, QWidget* parent) : QWidget(parent), style_(std::move(style)) {
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        style_(painter, QRectF(rect()));
    }

private:
    Style style_;
};

QPainterPath stashFormRoundedPath(const QRectF& bounds, double radius, double inset) {
    QPainterPath path;
    path.addRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), radius, radius);
    return path;
}

QPixmap stashCandidateIcon(const StashQuitCandidate& candidate) {
    // The file's own icon when the bundle is known, else that of the installed application the system finds for
    // the identifier, else what the system draws for an application bundle.
    auto& workspace = NSWorkspace::sharedWorkspace();
    auto url = candidate.bundleURL;
    if (!url && !candidate.bundleIdentifier.empty()) {
        url = workspace.URLForApplicationWithBundleIdentifier(candidate.bundleIdentifier);
    }
    auto image = url ? workspace.iconForFile(url->path()) : NSWorkspaceIconForContentType(workspace, kUTTypeApplicationBundle);
    NSRect rect = CGRectMake(0, 0, 30, 30);
    auto cgImage = image ? image->CGImageForProposedRect(&rect, nullptr, {}) : CGImageRef{};
    if (!cgImage) {
        return {};
    }
    QPixmap pixmap = QPixmap::fromImage(CoreGraphicsBridge::qImage(*cgImage).copy());
    pixmap.setDevicePixelRatio(2);
    return pixmap;
}

} // namespace

// MARK: - StashCandidateNameLabel

StashCandidateNameLabel::StashCandidateNameLabel(const QString& name, int lineLimit, QWidget* parent)
    : QLabel(name, parent), lineLimit_(std::max(1, lineLimit)) {
    setTextFormat(Qt::PlainText);
    setWordWrap(lineLimit_ > 1);
    setMinimumWidth(0);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QStringList StashCandidateNameLabel::shownLines() const {
    const QFontMetricsF metrics(font());
    const double available = std::max(1, width());
    QStringList lines;
    if (lineLimit_ == 1) {
        lines.append(metrics.elidedText(text(), Qt::ElideRight, available));
        return lines;
    }
    // Wrapped at words as far as the lines go; the last one takes the rest, cut at its end.
    QTextLayout layout(text(), font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(available);
        if (lines.size() + 1 == lineLimit_) {
            lines.append(metrics.elidedText(text().mid(line.textStart()).trimmed(), Qt::ElideRight, available));
            break;
        }
        lines.append(text().mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

void StashCandidateNameLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    const QStringList lines = shownLines();
    const double lineHeight = QFontMetricsF(font()).lineSpacing();
    double top = (height() - lineHeight * static_cast<double>(lines.size())) / 2;
    for (const QString& line : lines) {
        painter.drawText(QRectF(0, top, width(), lineHeight), Qt::AlignLeading | Qt::AlignVCenter, line);
        top += lineHeight;
    }
}

// MARK: - StashQuitCandidateCell

StashQuitCandidateCell::StashQuitCandidateCell(StashQuitCandidate candidate, bool isSelected,
                                               std::function<void(bool)> setSelected, QWidget* parent)
    : QAbstractButton(parent), candidate_(std::move(candidate)) {
    // Drawn as a row, not a bezel: the texts inside take the form's text colour, not the button text colour.
    setBackgroundRole(QPalette::Window);
    setForegroundRole(QPalette::WindowText);
    setCheckable(true);
    setChecked(isSelected);
    setMinimumHeight(rowHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(5, 0, 5, 0);
    row->setSpacing(5);
    checkbox_ = new StashCheckbox(isSelected ? StashCheckbox::Selection::on : StashCheckbox::Selection::off, 13, this);
    row->addWidget(checkbox_, 0, Qt::AlignVCenter);
    auto* icon = new QLabel(this);
    icon->setFixedSize(15, 15);
    icon->setScaledContents(true);
    icon->setPixmap(stashCandidateIcon(candidate_));
    row->addWidget(icon, 0, Qt::AlignVCenter);
    name_ = new StashCandidateNameLabel(QString::fromStdString(candidate_.localizedName), nameLineLimit(), this);
    name_->setFont(stashFormFont(*this, 12));
    name_->setMaximumHeight(QFontMetrics(name_->font()).lineSpacing() * nameLineLimit());
    row->addWidget(name_, 1, Qt::AlignVCenter);
    for (auto* child : findChildren<QWidget*>()) {
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    setToolTip(candidate_.isFinder() ? QString::fromStdString(localizedString("Close Finder Windows"))
                                     : QString::fromStdString(candidate_.localizedName));
    setSelectedState(isSelected);
    connect(this, &QAbstractButton::toggled, this, [this, setSelected = std::move(setSelected)](bool checked) {
        setSelected(checked);
    });
}

void StashQuitCandidateCell::setSelectedState(bool isSelected) {
    if (isChecked() != isSelected) {
        QSignalBlocker quiet(this);
        setChecked(isSelected);
    }
    checkbox_->setSelection(isSelected ? StashCheckbox::Selection::on : StashCheckbox::Selection::off);
    checkbox_->setTint(isSelected ? StashTheme::amber() : SwiftUI::Color::secondary());
}

void StashQuitCandidateCell::paintEvent(QPaintEvent*) {}

// MARK: - StashSelectAllToggleButton

namespace {

// What assistive tools see of the select-all button: a button named by its title whose value is the count.
class StashSelectAllAccessible final : public QAccessibleWidget {
public:
    explicit StashSelectAllAccessible(StashSelectAllToggleButton* button)
        : QAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text kind) const override {
        const auto* button = static_cast<const StashSelectAllToggleButton*>(widget());
        switch (kind) {
        case QAccessible::Name:
            return button->title();
        case QAccessible::Value:
            return button->countText();
        case QAccessible::Description:
            return {};
        default:
            return QAccessibleWidget::text(kind);
        }
    }
};

QAccessibleInterface* stashSelectAllAccessible(const QString&, QObject* object) {
    auto* button = dynamic_cast<StashSelectAllToggleButton*>(object);
    return button ? new StashSelectAllAccessible(button) : nullptr;
}

} // namespace

StashSelectAllToggleButton::StashSelectAllToggleButton(QWidget* parent) : QAbstractButton(parent) {
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(stashSelectAllAccessible);
        return true;
    }();
    (void)accessibleInstalled;
    setBackgroundRole(QPalette::Window);
    setForegroundRole(QPalette::WindowText);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(7, 3, 7, 3);
    row->setSpacing(4);
    checkbox_ = new StashCheckbox(StashCheckbox::Selection::off, 13, this);
    title_ = new QLabel(this);
    count_ = new QLabel(this);
    title_->setFont(stashFormFont(*this, 11, QFont::Medium));
    QFont countFont = stashFormFont(*this, 11, QFont::Medium);
    countFont.setStyleHint(QFont::Monospace);
    count_->setFont(countFont);
    row->addWidget(checkbox_);
    row->addWidget(title_);
    row->addWidget(count_);
    for (auto* child : findChildren<QWidget*>()) {
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

void StashSelectAllToggleButton::setState(StashCheckbox::Selection selection, int selectedCount, int totalCount,
                                          SwiftUI::ColorScheme scheme) {
    const bool on = selection == StashCheckbox::Selection::on;
    checkbox_->setSelection(selection);
    checkbox_->setTint(selection == StashCheckbox::Selection::off ? SwiftUI::Color::secondary() : StashTheme::amber());
    title_->setText(QString::fromStdString(localizedString(on ? "Deselect All" : "Select All")));
    count_->setText(QStringLiteral("%1/%2").arg(selectedCount).arg(totalCount));
    QPalette titlePalette = title_->palette();
    titlePalette.setColor(QPalette::WindowText,
                          stashFormColor(on ? SwiftUI::Color::primary() : SwiftUI::Color::secondary(), scheme));
    title_->setPalette(titlePalette);
    QPalette countPalette = count_->palette();
    const auto& countColor = on ? (stashFormIsDark(scheme) ? StashTheme::brightAmber() : StashTheme::deepAmber())
                                : SwiftUI::Color::secondary();
    countPalette.setColor(QPalette::WindowText, stashFormColor(countColor, scheme));
    count_->setPalette(countPalette);
    setToolTip(title_->text());
    setAccessibleName(title_->text());
}

QString StashSelectAllToggleButton::title() const { return title_->text(); }
QString StashSelectAllToggleButton::countText() const { return count_->text(); }

void StashSelectAllToggleButton::paintEvent(QPaintEvent*) {}

// MARK: - StashConfirmationView

void StashConfirmationView::setSaveStashAsWorkspace(SaveStashAsWorkspace action) {
    stashSaveAsWorkspaceAction() = std::move(action);
}

StashCheckbox::Selection StashConfirmationView::selectAllSelection(const std::set<std::string>& selected,
                                                                   std::size_t total) {
    if (selected.empty()) {
        return StashCheckbox::Selection::off;
    }
    return selected.size() == total ? StashCheckbox::Selection::on : StashCheckbox::Selection::mixed;
}

double StashConfirmationView::candidateListHeight(std::size_t candidateCount) {
    const double rows = std::ceil(static_cast<double>(candidateCount) / 2);
    const double height = rows * StashQuitCandidateCell::rowHeight + (rows - 1) * 4 + 12;
    return std::min(std::max(height, 36.0), 180.0);
}

StashExecutionOptions StashConfirmationView::confirmedOptions(const std::set<std::string>& selected,
                                                              bool reduceDesktopsToSingle, const std::string& note) {
    return StashExecutionOptions{selected, reduceDesktopsToSingle, Foundation::trimmingWhitespacesAndNewlines(note)};
}

StashConfirmationView::StashConfirmationView(std::shared_ptr<WorkspaceStore> store,
                                             std::vector<StashQuitCandidate> candidates,
                                             std::set<std::string> selectedBundleIDs, std::function<void()> onCancel,
                                             std::function<void(StashExecutionOptions)> onConfirm, QWidget* parent)
    : QWidget(parent), store_(std::move(store)), candidates_(std::move(candidates)),
      selected_(std::move(selectedBundleIDs)), onCancel_(std::move(onCancel)), onConfirm_(std::move(onConfirm)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(356);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    column->setSizeConstraint(QLayout::SetFixedSize);

    // Header.
    auto* header = new QHBoxLayout();
    header->setSpacing(10);
    header->setContentsMargins(0, 0, 0, 5);
    auto* symbol = new QLabel(this);
    symbol->setObjectName(QStringLiteral("stashHeaderSymbol"));
    header->addWidget(symbol, 0, Qt::AlignVCenter);
    auto* intro = new QLabel(
        QString::fromStdString(localizedString("Quit selected apps to make room for other tasks. You can restore them later.")),
        this);
    intro->setWordWrap(true);
    intro->setFont(stashFormFont(*this, 12));
    header->addWidget(intro, 1);
    column->addLayout(header);

    // Existing-stash block.
    existingBlock_ = new StashFormRoundedBlock(
        [this](QPainter& painter, const QRectF& bounds) {
            const bool dark = stashFormIsDark(colorScheme_);
            painter.fillPath(stashFormRoundedPath(bounds, 8, 0),
                             dark ? stashFormColor(StashTheme::brightAmber(), colorScheme_, 0.14)
                                  : stashFormColor(StashTheme::amber(), colorScheme_, 0.12));
            painter.setPen(stashDashedBorderPen(colorScheme_));
            painter.drawPath(stashFormRoundedPath(bounds, 8, StashTheme::dashedBorderStyle().lineWidth / 2));
        },
        this);
    existingBlock_->setObjectName(QStringLiteral("existingStashBlock"));
    auto* existingColumn = new QVBoxLayout(existingBlock_);
    existingColumn->setContentsMargins(10, 8, 10, 8);
    existingColumn->setSpacing(6);
    auto* existingRow = new QHBoxLayout();
    existingRow->setSpacing(6);
    existingSymbol_ = new QLabel(existingBlock_);
    existingSymbol_->setObjectName(QStringLiteral("existingStashSymbol"));
    existingRow->addWidget(existingSymbol_, 0, Qt::AlignVCenter);
    existingText_ = new QLabel(existingBlock_);
    existingText_->setTextFormat(Qt::PlainText);
    existingText_->setFont(stashFormFont(*this, 12, QFont::Medium));
    existingRow->addWidget(existingText_, 1, Qt::AlignVCenter);
    existingColumn->addLayout(existingRow);
    saveButton_ = new StashBorderedButton(QString::fromStdString(localizedString("Save as Workspace")),
                                          StashBorderedButton::ControlSize::small, existingBlock_);
    saveButton_->setFont(stashFormFont(*this, 11, QFont::Medium));
    connect(saveButton_, &QPushButton::clicked, this, [this] { saveExistingStashAsWorkspace(); });
    existingColumn->addWidget(saveButton_, 0, Qt::AlignLeading);
    column->addWidget(existingBlock_);

    // Quit-apps block.
    if (!candidates_.empty()) {
        auto* titleRow = new QHBoxLayout();
        quitTitle_ = new QLabel(QString::fromStdString(localizedString("Quit Apps")), this);
        quitTitle_->setObjectName(QStringLiteral("quitAppsTitle"));
        quitTitle_->setFont(stashFormFont(*this, 12, QFont::Medium));
        auto* quitTitle = quitTitle_;
        titleRow->addWidget(quitTitle);
        titleRow->addStretch(1);
        selectAll_ = new StashSelectAllToggleButton(this);
        connect(selectAll_, &QAbstractButton::clicked, this, [this] { toggleSelectAll(); });
        titleRow->addWidget(selectAll_);
        column->addLayout(titleRow);

        // Behind the list: the control background of the appearance, with a faint border.
        listBlock_ = new StashFieldBackground(SwiftUI::Color(NSColor::controlBackgroundColor()), 0.45, 0.7, 0.1, this);
        listBlock_->setObjectName(QStringLiteral("stashCandidateListBlock"));
        auto* listLayout = new QVBoxLayout(listBlock_);
        listLayout->setContentsMargins(0, 0, 0, 0);
        list_ = new QScrollArea(listBlock_);
        list_->setObjectName(QStringLiteral("stashCandidateList"));
        list_->setFrameShape(QFrame::NoFrame);
        list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list_->setWidgetResizable(true);
        list_->setFixedHeight(static_cast<int>(candidateListHeight(candidates_.size())));
        SwiftUI::useOverlayScrollIndicators(*list_);
        list_->viewport()->setAutoFillBackground(false);
        auto* grid = new QWidget();
        auto* cells = new QGridLayout(grid);
        cells->setContentsMargins(6, 6, 6, 6);
        cells->setHorizontalSpacing(6);
        cells->setVerticalSpacing(4);
        cells->setColumnStretch(0, 1);
        cells->setColumnStretch(1, 1);
        for (std::size_t index = 0; index < candidates_.size(); ++index) {
            const std::string bundleIdentifier = candidates_[index].bundleIdentifier;
            auto* cell = new StashQuitCandidateCell(
                candidates_[index], selected_.contains(bundleIdentifier),
                [this, bundleIdentifier](bool selected) { setSelected(bundleIdentifier, selected); }, grid);
            cells->addWidget(cell, static_cast<int>(index / 2), static_cast<int>(index % 2));
            cells_.push_back(cell);
        }
        list_->setWidget(grid);
        // The scroll area fills what it is given: the block shows through.
        grid->setAutoFillBackground(false);
        listLayout->addWidget(list_);
        column->addWidget(listBlock_);
    }

    // Note.
    auto* noteBlock = new StashFieldBackground(SwiftUI::Color(NSColor::textBackgroundColor()), 0.55, 0.85, 0.12, this);
    noteBlock->setObjectName(QStringLiteral("stashNoteBlock"));
    auto* noteLayout = new QVBoxLayout(noteBlock);
    noteLayout->setContentsMargins(8, 6, 8, 6);
    noteInput_ = new StashMultilineNoteInput(
        {SwiftUI::Binding<std::string>([this] { return note_; }, [this](std::string text) { note_ = std::move(text); }),
         localizedString("Note (optional)"), [this] { confirm(); },
         [this] {
             if (onCancel_) {
                 auto cancel = onCancel_;
                 cancel();
             }
         }},
        noteBlock);
    noteInput_->setFixedHeight(44);
    noteLayout->addWidget(noteInput_);
    column->addWidget(noteBlock);

    auto* reduce = new QCheckBox(QString::fromStdString(localizedString("Reduce desktops to 1 per display")), this);
    reduce->setObjectName(QStringLiteral("reduceDesktopsToggle"));
    reduce->setFont(stashFormFont(*this, 13));
    // The system's checkbox, as the rows' drawn ones are its likeness.
    reduce->setStyle(&SwiftUI::SystemControlStyle::shared());
    reduce->setChecked(reduceDesktopsToSingle_);
    connect(reduce, &QCheckBox::toggled, this, [this](bool checked) { reduceDesktopsToSingle_ = checked; });
    column->addWidget(reduce);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->setContentsMargins(0, 2, 0, 0);
    buttons->addStretch(1);
    cancelButton_ = new QPushButton(QString::fromStdString(localizedString("Cancel")), this);
    connect(cancelButton_, &QPushButton::clicked, this, [this] {
        if (onCancel_) {
            auto cancel = onCancel_;
            cancel();
        }
    });
    buttons->addWidget(cancelButton_);
    confirmButton_ = new StashProminentButton(QString(), StashProminentButton::ControlSize::regular, this);
    // The return symbol is not translated.
    confirmButton_->setTrailingText(QStringLiteral("\u21B5"), stashFormFont(*this, 11, QFont::Medium), 0.75);
    confirmButton_->setDefault(true);
    connect(confirmButton_, &QPushButton::clicked, this, [this] { confirm(); });
    buttons->addWidget(confirmButton_);
    column->addLayout(buttons);

    if (store_) {
        std::weak_ptr<bool> alive = alive_;
        stashSubscription_ = store_->stashedWorkspaceDidChange().sink([this, alive](Combine::Void) {
            if (alive.lock()) {
                refreshStash();
            }
        });
    }
    applyColorScheme(colorScheme_);
    refreshStash();
    refreshSelection();
    // In the appearance of the window it is shown in, and again whenever that changes.
    SwiftUI::onColorSchemeChange(*this, [this](SwiftUI::ColorScheme scheme) {
        if (scheme != colorScheme_) {
            applyColorScheme(scheme);
        }
    });
}

StashConfirmationView::~StashConfirmationView() { *alive_ = false; }

void StashConfirmationView::setColorScheme(SwiftUI::ColorScheme scheme) {
    // Also for the blocks, which read it where they are drawn.
    SwiftUI::setEnvironmentValue(*this, SwiftUI::colorSchemeEnvironmentKey, QVariant(static_cast<int>(scheme)));
    applyColorScheme(scheme);
}

void StashConfirmationView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Shown in a window: the form takes the appearance it is shown in.
    const auto scheme = SwiftUI::environment(*this).colorScheme;
    if (scheme != colorScheme_) {
        applyColorScheme(scheme);
    }
}

void StashConfirmationView::applyColorScheme(SwiftUI::ColorScheme scheme) {
    colorScheme_ = scheme;
    applyStashTextColors(*this, scheme);
    if (quitTitle_) {
        QPalette secondary = quitTitle_->palette();
        secondary.setColor(QPalette::WindowText, stashFormColor(SwiftUI::Color::secondary(), scheme));
        quitTitle_->setPalette(secondary);
    }
    existingSymbol_->setPixmap(SFSymbols::symbolPixmap("exclamationmark.triangle.fill", scheme, 11, StashTheme::amber()));
    if (auto* symbol = findChild<QLabel*>(QStringLiteral("stashHeaderSymbol"))) {
        const auto& color = stashFormIsDark(scheme) ? StashTheme::brightAmber() : StashTheme::deepAmber();
        symbol->setPixmap(SFSymbols::symbolPixmap(std::string(StashTheme::stashActionSymbolName), scheme, 20, color,
                                                  SwiftUI::FontWeight::medium));
    }
    refreshSelection();
    update();
}

bool StashConfirmationView::hasExistingStash() const { return store_ && store_->stashedWorkspace().has_value(); }

QString StashConfirmationView::confirmTitle() const {
    return QString::fromStdString(localizedString(hasExistingStash() ? "Replace Stash" : "Stash"));
}

void StashConfirmationView::refreshStash() {
    auto stash = store_ ? store_->stashedWorkspace() : std::nullopt;
    const bool animated = std::exchange(animateStashChange_, false);
    if (animated && !stash && existingBlock_->isVisible() && !leavingBlock_) {
        // The warning leaves on the spring: its picture fades where it stood while the room it took closes.
        auto* column = static_cast<QVBoxLayout*>(layout());
        leavingHeight_ = existingBlock_->height() + column->spacing();
        auto* ghost = new QLabel(this);
        ghost->setPixmap(existingBlock_->grab());
        ghost->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        ghost->setGeometry(existingBlock_->geometry());
        ghost->setAttribute(Qt::WA_TransparentForMouseEvents);
        ghost->setGraphicsEffect(new QGraphicsOpacityEffect(ghost));
        leavingBlock_ = ghost;
        leavingRoom_ = new QSpacerItem(0, static_cast<int>(leavingHeight_), QSizePolicy::Minimum, QSizePolicy::Fixed);
        column->insertItem(column->indexOf(existingBlock_), leavingRoom_);
        leaving_.jump(1);
        leaving_.animate(0, CACurrentMediaTime(),
                         SwiftUI::Timing::of(SwiftUI::Spring{saveSpringResponse, saveSpringDamping, 0}));
        if (!leavingTicker_) {
            // Kept once made: at rest it holds a paused link only.
            leavingTicker_ = std::make_unique<SwiftUI::MotionTicker>(
                [this](double now) { return leaving_.isMoving(now); }, [this] { stepLeavingBlock(); });
        }
        ghost->show();
        ghost->raise();
        leavingTicker_->update();
    }
    existingBlock_->setVisible(stash.has_value());
    if (stash) {
        const auto relative = StashTimeFormatter::relativeDescription(stash->stashedAt, Foundation::Date::now());
        existingText_->setText(QString::fromStdString(
            WorkspaceResourceBundle::localizedFormat("Replaces existing stash (%@)", {relative})));
    }
    std::optional<SwiftUI::Timing> timing;
    if (animated) {
        timing = SwiftUI::Timing::of(SwiftUI::Spring{saveSpringResponse, saveSpringDamping, 0});
    }
    confirmButton_->setTitle(confirmTitle(), timing);
    if (leavingBlock_) {
        stepLeavingBlock();
    }
    adjustSize();
}

double StashConfirmationView::leavingStashRoom() const {
    return leavingBlock_ ? leavingHeight_ * std::max(0.0, leaving_.value(CACurrentMediaTime())) : 0;
}

void StashConfirmationView::stepLeavingBlock() {
    if (!leavingBlock_) {
        return;
    }
    const double now = CACurrentMediaTime();
    auto* column = static_cast<QVBoxLayout*>(layout());
    if (!leaving_.isMoving(now)) {
        column->removeItem(leavingRoom_);
        delete leavingRoom_;
        leavingRoom_ = nullptr;
        leavingBlock_->deleteLater();
        leavingBlock_ = nullptr;
        column->invalidate();
        adjustSize();
        return;
    }
    const double shown = std::clamp(leaving_.value(now), 0.0, 1.0);
    const double room = leavingHeight_ * std::max(0.0, leaving_.value(now));
    leavingRoom_->changeSize(0, static_cast<int>(std::lround(room)), QSizePolicy::Minimum, QSizePolicy::Fixed);
    column->invalidate();
    column->activate();
    adjustSize();
    // The picture keeps its place at the top of the room, cut to what is left of it.
    const QRect place = leavingBlock_->geometry();
    const double spacing = column->spacing();
    leavingBlock_->setGeometry(place.x(), place.y(), place.width(),
                               std::max(0, static_cast<int>(std::lround(room - spacing))));
    static_cast<QGraphicsOpacityEffect*>(leavingBlock_->graphicsEffect())->setOpacity(shown);
}

void StashConfirmationView::refreshSelection() {
    if (selectAll_) {
        selectAll_->setState(selectAllSelection(selected_, candidates_.size()), static_cast<int>(selected_.size()),
                             static_cast<int>(candidates_.size()), colorScheme_);
    }
    for (auto* cell : cells_) {
        cell->setSelectedState(selected_.contains(cell->candidate().bundleIdentifier));
    }
}

void StashConfirmationView::setSelected(const std::string& bundleIdentifier, bool selected) {
    if (selected) {
        selected_.insert(bundleIdentifier);
    } else {
        selected_.erase(bundleIdentifier);
    }
    refreshSelection();
}

void StashConfirmationView::setReduceDesktopsToSingle(bool reduce) {
    if (auto* toggle = findChild<QCheckBox*>(QStringLiteral("reduceDesktopsToggle"))) {
        toggle->setChecked(reduce);
    }
    reduceDesktopsToSingle_ = reduce;
}

void StashConfirmationView::toggleSelectAll() {
    if (selectAllSelection(selected_, candidates_.size()) == StashCheckbox::Selection::on) {
        selected_.clear();
    } else {
        for (const auto& candidate : candidates_) {
            selected_.insert(candidate.bundleIdentifier);
        }
    }
    refreshSelection();
}

void StashConfirmationView::confirm() {
    if (onConfirm_) {
        auto confirmAction = onConfirm_;
        confirmAction(confirmedOptions(selected_, reduceDesktopsToSingle_, note_));
    }
}

void StashConfirmationView::saveExistingStashAsWorkspace() {
    // The controller's command asks, saves and reports a failure; the block follows the store's stash.
    auto action = stashSaveAsWorkspaceAction();
    if (!action) {
        CoreSupport::Logger::error("Save as Workspace is unavailable: no workspace controller");
        return;
    }
    // The save, once confirmed, animates what it changes here.
    animateStashChange_ = true;
    action(store_);
}

void StashConfirmationView::keyPressEvent(QKeyEvent* event) {
    // Keys no control took: Return presses the confirm button, Escape is the panel's cancel.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && plain) {
        event->accept();
        confirmButton_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace Workspace
