#include "Workspace/Manage/Views/WorkspaceStashedDetailView.hpp"

#include "Workspace/Controller/WorkspaceController.hpp"
#include "Workspace/Manage/Views/WorkspaceDetailFormView.hpp"
#include "Workspace/ProfilesEditor/WorkspaceProfilesViewModel.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/Stash/StashTheme.hpp"
#include "Workspace/Stash/StashTimeFormatter.hpp"
#include "Workspace/StashViews/StashIconBadge.hpp"
#include "Workspace/StashViews/StashProminentButton.hpp"
#include "Workspace/StashViews/StashToolbarButton.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"

#include "Platform/AppKit/NSApplicationDelegate.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Processes/ProcessInfo.hpp"
#include "Platform/Observation/ObservationRegistrar.hpp"
#include "Platform/SwiftUI/Views/SystemControls.hpp"
#include "SFSymbols/Views/SymbolViewSupport.hpp"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Workspace {

namespace WorkspaceStashedDetailViewFile {

QString text(std::string_view key) { return QString::fromStdString(WorkspaceResourceBundle::localizedString(key)); }

QColor qColor(const SwiftUI::Color& color, SwiftUI::ColorScheme scheme) { return SFSymbols::symbolQColor(color, scheme); }

QFont systemFont(double points, QFont::Weight weight = QFont::Normal) {
    QFont font;
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

// A band filled with the stash's header tint, with the 1-point accent line along its bottom edge.
class TintedBand final : public QWidget {
public:
    explicit TintedBand(bool tinted, QWidget* parent = nullptr) : QWidget(parent), tinted_(tinted) {}
    void setColorScheme(SwiftUI::ColorScheme scheme) {
        scheme_ = scheme;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (tinted_) {
            painter.fillRect(rect(), qColor(StashTheme::headerFill(scheme_), scheme_));
        }
        painter.fillRect(QRect(0, height() - 1, width(), 1), qColor(StashTheme::accentStroke(scheme_), scheme_));
    }

private:
    bool tinted_;
    SwiftUI::ColorScheme scheme_ = SwiftUI::ColorScheme::light;
};

QWidget* badgeAndSummary(const StashedWorkspace& stashed, StashSummaryLabel*& summary, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* badge = new StashIconBadge(std::string(StashTheme::stashedSymbolName), 28, 7, row);
    badge->setObjectName("stashBadge");
    layout->addWidget(badge, 0, Qt::AlignVCenter);
    summary = new StashSummaryLabel(stashed, row);
    layout->addWidget(summary, 1, Qt::AlignVCenter);
    return row;
}

// The badge is no meta-object type, so it is told apart by its C++ type.
void setBadgeColorScheme(QWidget& within, SwiftUI::ColorScheme scheme) {
    for (auto* child : within.findChildren<QWidget*>()) {
        if (auto* badge = dynamic_cast<StashIconBadge*>(child)) {
            badge->setColorScheme(scheme);
        }
    }
}

} // namespace WorkspaceStashedDetailViewFile

using namespace WorkspaceStashedDetailViewFile;

// MARK: - StashSummaryLabel

StashSummaryLabel::StashSummaryLabel(const StashedWorkspace& stashed, QWidget* parent) : QWidget(parent) {
    title_ = new QLabel(this);
    title_->setObjectName("title");
    title_->setFont(systemFont(13, QFont::DemiBold));
    stashedAt_ = new QLabel(this);
    stashedAt_->setObjectName("stashedAt");
    stashedAt_->setFont(systemFont(11));
    summary_ = new QLabel(this);
    summary_->setObjectName("summary");
    summary_->setFont(systemFont(11));
    for (auto* label : {title_, stashedAt_, summary_}) {
        label->setTextFormat(Qt::PlainText);
    }
    for (auto* label : {stashedAt_, summary_}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
        label->setPalette(palette);
    }
    fullTexts_[0] = text("Stashed Workspace");
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setStashed(stashed);
}

QString StashSummaryLabel::fullText(const QLabel* label) const {
    return fullTexts_[label == title_ ? 0 : label == stashedAt_ ? 1 : 2];
}

QSize StashSummaryLabel::lineSizes(double& firstLineHeight, double& titleTop, double& dateTop) const {
    const QFontMetricsF title(title_->font());
    const QFontMetricsF small(stashedAt_->font());
    // The first line's two texts share a baseline: the taller ascent sets it.
    const double ascent = std::max(title.ascent(), small.ascent());
    firstLineHeight = ascent + std::max(title.descent(), small.descent());
    titleTop = ascent - title.ascent();
    dateTop = ascent - small.ascent();
    const double width = std::max(title.horizontalAdvance(fullTexts_[0]) + lineSpacing +
                                      small.horizontalAdvance(fullTexts_[1]),
                                  small.horizontalAdvance(fullTexts_[2]));
    return QSize(static_cast<int>(std::ceil(width)),
                 static_cast<int>(std::ceil(firstLineHeight + rowSpacing + small.height())));
}

QSize StashSummaryLabel::sizeHint() const {
    double first = 0, titleTop = 0, dateTop = 0;
    return lineSizes(first, titleTop, dateTop);
}

// Any width: the texts are cut to fit, so a long summary never widens the bar it sits in.
QSize StashSummaryLabel::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

void StashSummaryLabel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOutTexts();
}

void StashSummaryLabel::layOutTexts() {
    double first = 0, titleTop = 0, dateTop = 0;
    lineSizes(first, titleTop, dateTop);
    const double room = width();
    const QFontMetricsF titleMetrics(title_->font());
    const QFontMetricsF small(stashedAt_->font());
    // The title keeps its width first; the date takes what is left after the spacing, and gives way first.
    const double titleWidth = std::min(room, std::ceil(titleMetrics.horizontalAdvance(fullTexts_[0])));
    const double dateRoom = std::max(0.0, room - titleWidth - lineSpacing);
    auto place = [](QLabel* label, const QString& full, const QFontMetricsF& metrics, double left, double top,
                    double labelWidth, double labelHeight) {
        label->setText(metrics.elidedText(full, Qt::ElideRight, labelWidth));
        label->setGeometry(static_cast<int>(left), static_cast<int>(std::round(top)), static_cast<int>(labelWidth),
                           static_cast<int>(std::ceil(labelHeight)));
    };
    place(title_, fullTexts_[0], titleMetrics, 0, titleTop, titleWidth, titleMetrics.height());
    place(stashedAt_, fullTexts_[1], small, titleWidth + lineSpacing, dateTop, dateRoom, small.height());
    stashedAt_->setVisible(dateRoom > 0);
    place(summary_, fullTexts_[2], small, 0, first + rowSpacing, room, small.height());
}

std::string StashSummaryLabel::stashedAtText(const Foundation::Date& stashedAt) {
    return WorkspaceResourceBundle::localizedFormat("Stashed at %@",
                                                    {StashTimeFormatter::absoluteDescription(stashedAt)});
}

void StashSummaryLabel::setStashed(const StashedWorkspace& stashed) {
    fullTexts_[1] = QString::fromStdString(stashedAtText(stashed.stashedAt));
    fullTexts_[2] = QString::fromStdString(stashed.summaryText());
    updateGeometry();
    layOutTexts();
}

// MARK: - WorkspaceStashedToolbar

WorkspaceStashedToolbar::WorkspaceStashedToolbar(const StashedWorkspace& stashed, std::function<void()> resume,
                                                 std::function<void()> saveAsWorkspace, std::function<void()> clear,
                                                 QWidget* parent)
    : QWidget(parent) {
    auto* bar = new QHBoxLayout(this);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    leading_ = new QWidget(this);
    leading_->setObjectName("leadingItem");
    auto* leadingLayout = new QHBoxLayout(leading_);
    leadingLayout->setContentsMargins(12, 0, 0, 0);
    leadingLayout->addWidget(badgeAndSummary(stashed, summary_, leading_));
    bar->addWidget(leading_, 0, Qt::AlignVCenter);
    bar->addStretch(1);

    trailing_ = new QWidget(this);
    trailing_->setObjectName("trailingItem");
    auto* buttons = new QHBoxLayout(trailing_);
    buttons->setContentsMargins(0, 0, 4, 0);
    buttons->setSpacing(8);
    using Variant = StashToolbarButtonStyle::Variant;
    auto* resumeButton = new StashToolbarButton(text("Resume"), Variant::prominent, trailing_);
    resumeButton->setObjectName("resume");
    resumeButton->setSymbolName("arrow.uturn.backward");
    auto* saveButton = new StashToolbarButton(text("Save as Workspace"), Variant::secondary, trailing_);
    saveButton->setObjectName("saveAsWorkspace");
    auto* clearButton = new StashToolbarButton(text("Clear"), Variant::destructive, trailing_);
    clearButton->setObjectName("clear");
    resume_ = resumeButton;
    saveAsWorkspace_ = saveButton;
    clear_ = clearButton;
    for (auto [button, action] : {std::pair{resume_, std::move(resume)}, std::pair{saveAsWorkspace_, std::move(saveAsWorkspace)},
                                  std::pair{clear_, std::move(clear)}}) {
        QObject::connect(button, &QAbstractButton::clicked, this, [action] {
            if (action) {
                action();
            }
        });
        buttons->addWidget(button);
    }
    bar->addWidget(trailing_, 0, Qt::AlignVCenter);
}

void WorkspaceStashedToolbar::setColorScheme(SwiftUI::ColorScheme scheme) {
    scheme_ = scheme;
    update();
    for (auto* button : {resume_, saveAsWorkspace_, clear_}) {
        static_cast<StashToolbarButton*>(button)->setColorScheme(scheme);
    }
    setBadgeColorScheme(*leading_, scheme);
}

void WorkspaceStashedToolbar::paintEvent(QPaintEvent*) {
    // The toolbar area is the top of the page's band: tinted up to the window's top edge, down to the page's line.
    QPainter painter(this);
    painter.fillRect(rect(), qColor(StashTheme::headerFill(scheme_), scheme_));
}

// MARK: - WorkspaceStashedDetailView

WorkspaceStashedDetailView::WorkspaceStashedDetailView(std::shared_ptr<WorkspaceProfilesViewModel> model,
                                                       QWidget* parent)
    : QWidget(parent), model_(std::move(model)),
      usesToolbar_(Foundation::ProcessInfo::processInfo().isOperatingSystemAtLeast({26, 0, 0})) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    wasStashSelected_ = model_->isStashSelected();
    std::weak_ptr<bool> alive = alive_;
    terminationObserver_ = Foundation::NotificationCenter::defaultCenter().addObserver(
        NSApplicationWillTerminateNotification, nullptr, [this, alive](const Foundation::Notification&) {
            if (auto living = alive.lock(); living && *living) {
                flushNote();
            }
        });
    render();
}

WorkspaceStashedDetailView::~WorkspaceStashedDetailView() {
    *alive_ = false;
    if (terminationObserver_) {
        Foundation::NotificationCenter::defaultCenter().removeObserver(*terminationObserver_);
    }
    // Leaving the page (another row, the window closing) never loses what was typed.
    flushNote();
    if (toolbar_ && toolbarPlacement_) {
        toolbarPlacement_(nullptr);
    }
    delete toolbar_.data();
}

void WorkspaceStashedDetailView::setToolbarPlacement(ToolbarPlacement placement) {
    toolbarPlacement_ = std::move(placement);
    if (toolbarPlacement_) {
        toolbarPlacement_(toolbar_.data());
    }
}

void WorkspaceStashedDetailView::setColorScheme(SwiftUI::ColorScheme scheme) {
    colorScheme_ = scheme;
    applyColorScheme();
}

void WorkspaceStashedDetailView::applyColorScheme() {
    setBadgeColorScheme(*this, colorScheme_);
    if (auto* band = dynamic_cast<TintedBand*>(header_)) {
        band->setColorScheme(colorScheme_);
    }
    if (toolbar_) {
        toolbar_->setColorScheme(colorScheme_);
    }
}

QAbstractButton* WorkspaceStashedDetailView::resumeButton() const {
    return toolbar_ ? toolbar_->resumeButton() : headerResume_;
}
QAbstractButton* WorkspaceStashedDetailView::saveAsWorkspaceButton() const {
    return toolbar_ ? toolbar_->saveAsWorkspaceButton() : headerSave_;
}
QAbstractButton* WorkspaceStashedDetailView::clearButton() const {
    return toolbar_ ? toolbar_->clearButton() : headerClear_;
}

void WorkspaceStashedDetailView::render() {
    std::weak_ptr<bool> alive = alive_;
    std::optional<StashedWorkspace> stashed;
    bool stashSelected = false;
    Observation::withObservationTracking(
        [&] {
            stashed = model_->store()->stashedWorkspace();
            stashSelected = model_->isStashSelected();
            if (auto restorer = model_->store()->restorer()) {
                (void)restorer->isRestoring();
            }
        },
        [this, alive] {
            // Told before the change: look again on the next turn.
            Foundation::DispatchQueue::main().async([this, alive] {
                if (auto living = alive.lock(); living && *living) {
                    render();
                }
            });
        });
    if (wasStashSelected_ && !stashSelected) {
        flushNote();
    }
    wasStashSelected_ = stashSelected;

    const auto shownID = shownStash_ ? std::optional(shownStash_->profile.id) : std::nullopt;
    const auto newID = stashed ? std::optional(stashed->profile.id) : std::nullopt;
    if (!content_ || shownID != newID) {
        rebuild(stashed);
    } else if (stashed) {
        if (headerSummary_) {
            headerSummary_->setStashed(*stashed);
        }
        if (toolbar_) {
            toolbar_->summary()->setStashed(*stashed);
        }
        if (stashed->profile != *shownProfile_) {
            *shownProfile_ = stashed->profile;
            form_->reload();
        }
        // A note being typed stays as typed until it is stored.
        if (!pendingNote_) {
            showNoteText(stashed->note);
        }
    }
    shownStash_ = stashed;
    updateRestoringState();
}

void WorkspaceStashedDetailView::rebuild(const std::optional<StashedWorkspace>& stashed) {
    // A note typed for the stash shown so far is stored before its page goes.
    flushNote();
    if (pendingSave_) {
        pendingSave_->cancel();
        pendingSave_.reset();
    }
    pendingNote_.reset();
    noteFailureShown_ = false;
    delete content_.data();
    header_ = nullptr;
    noteEditor_ = nullptr;
    notePlaceholder_ = nullptr;
    form_ = nullptr;
    headerResume_ = headerSave_ = headerClear_ = nullptr;
    if (toolbar_) {
        if (toolbarPlacement_) {
            toolbarPlacement_(nullptr);
        }
        delete toolbar_.data();
    }
    shownProfile_.reset();
    if (!stashed) {
        return;
    }

    content_ = new QWidget(this);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (usesToolbar_) {
        auto* line = new TintedBand(false, content_);
        line->setObjectName("accentLine");
        line->setFixedHeight(1);
        line->setAttribute(Qt::WA_TransparentForMouseEvents);
        header_ = line;
        toolbar_ = new WorkspaceStashedToolbar(*stashed, [this] { resume(); }, [this] { saveAsWorkspace(); },
                                               [this] { clear(); });
    } else {
        auto* band = new TintedBand(true, content_);
        band->setObjectName("header");
        auto* row = new QHBoxLayout(band);
        row->setContentsMargins(18, 12, 18, 12);
        row->setSpacing(10);
        StashSummaryLabel* summary = nullptr;
        row->addWidget(badgeAndSummary(*stashed, summary, band), 0, Qt::AlignVCenter);
        headerSummary_ = summary;
        row->addSpacing(8);
        row->addStretch(1);
        auto* resumeButton = new StashProminentButton(text("Resume"), StashProminentButton::ControlSize::small, band);
        resumeButton->setObjectName("resume");
        resumeButton->setSymbolName("arrow.uturn.backward", 11, SwiftUI::FontWeight::regular);
        auto* saveButton = new QPushButton(text("Save as Workspace"), band);
        saveButton->setObjectName("saveAsWorkspace");
        auto* clearButton = new QPushButton(text("Clear"), band);
        clearButton->setObjectName("clear");
        QPalette red = clearButton->palette();
        red.setColor(QPalette::ButtonText, qColor(SwiftUI::Color::red(), colorScheme_));
        clearButton->setPalette(red);
        QObject::connect(resumeButton, &QPushButton::clicked, this, [this] { resume(); });
        QObject::connect(saveButton, &QPushButton::clicked, this, [this] { saveAsWorkspace(); });
        QObject::connect(clearButton, &QPushButton::clicked, this, [this] { clear(); });
        for (QPushButton* button : std::initializer_list<QPushButton*>{resumeButton, saveButton, clearButton}) {
            button->setFont(systemFont(11));
            row->addWidget(button, 0, Qt::AlignVCenter);
        }
        headerResume_ = resumeButton;
        headerSave_ = saveButton;
        headerClear_ = clearButton;
        header_ = band;
    }
    column->addWidget(header_);

    // The note section, handed to the form as its first section.
    auto* note = new QWidget();
    note->setObjectName("noteSection");
    auto* noteColumn = new QVBoxLayout(note);
    noteColumn->setContentsMargins(0, 0, 0, 0);
    auto* noteHeader = new QHBoxLayout();
    noteHeader->setSpacing(6);
    auto* noteSymbol = new QLabel(note);
    noteSymbol->setPixmap(SFSymbols::symbolPixmap("note.text", colorScheme_, 13, StashTheme::amber()));
    auto* noteTitle = new QLabel(text("Stash Note"), note);
    noteTitle->setObjectName("noteTitle");
    QFont bold = noteTitle->font();
    bold.setBold(true);
    noteTitle->setFont(bold);
    noteHeader->addWidget(noteSymbol, 0, Qt::AlignVCenter);
    noteHeader->addWidget(noteTitle, 1, Qt::AlignVCenter);
    noteColumn->addLayout(noteHeader);
    noteEditor_ = new QPlainTextEdit(note);
    noteEditor_->setObjectName("noteEditor");
    SwiftUI::useOverlayScrollIndicators(*noteEditor_);
    noteEditor_->setMinimumHeight(68);
    noteEditor_->setMaximumHeight(120);
    noteEditor_->setFrameShape(QFrame::NoFrame);
    noteEditor_->viewport()->setAutoFillBackground(false);
    noteEditor_->setStyleSheet("QPlainTextEdit { background: transparent; }");
    noteEditor_->installEventFilter(this);
    notePlaceholder_ = new QLabel(text("Note (optional)"), noteEditor_->viewport());
    notePlaceholder_->setObjectName("notePlaceholder");
    notePlaceholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
    notePlaceholder_->move(5, 2);
    QPalette tertiary = notePlaceholder_->palette();
    tertiary.setColor(QPalette::WindowText, tertiary.color(QPalette::PlaceholderText));
    notePlaceholder_->setPalette(tertiary);
    noteColumn->addWidget(noteEditor_);
    showNoteText(stashed->note);
    QObject::connect(noteEditor_, &QPlainTextEdit::textChanged, this, [this] { noteEdited(); });

    // The form reads the stash as it is now and never writes.
    shownProfile_ = std::make_shared<WorkspaceProfile>(stashed->profile);
    SwiftUI::Binding<WorkspaceProfile> profile([shown = shownProfile_] { return *shown; }, [](WorkspaceProfile) {});
    form_ = new WorkspaceDetailFormView(std::move(profile), model_, false, note, content_);
    column->addWidget(form_, 1);
    layout()->addWidget(content_);
    content_->show();

    applyColorScheme();
    if (toolbarPlacement_) {
        toolbarPlacement_(toolbar_.data());
    }
}

void WorkspaceStashedDetailView::updateRestoringState() {
    auto restorer = model_->store()->restorer();
    const bool restoring = restorer && restorer->isRestoring();
    if (auto* button = resumeButton()) {
        button->setEnabled(!restoring);
    }
}

void WorkspaceStashedDetailView::showNoteText(const std::string& note) {
    if (!noteEditor_) {
        return;
    }
    const auto shown = QString::fromStdString(note);
    if (noteEditor_->toPlainText() != shown) {
        showingStoredNote_ = true;
        noteEditor_->setPlainText(shown);
        showingStoredNote_ = false;
    }
    notePlaceholder_->setVisible(shown.isEmpty());
}

void WorkspaceStashedDetailView::noteEdited() {
    const auto typed = noteEditor_->toPlainText();
    notePlaceholder_->setVisible(typed.isEmpty());
    if (showingStoredNote_) {
        return;
    }
    pendingNote_ = typed.toStdString();
    scheduleNoteSave();
}

void WorkspaceStashedDetailView::scheduleNoteSave() {
    // Each keystroke restarts the pause; only the last one writes.
    if (pendingSave_) {
        pendingSave_->cancel();
    }
    std::weak_ptr<bool> alive = alive_;
    pendingSave_ = std::make_shared<Foundation::DispatchWorkItem>([this, alive] {
        if (auto living = alive.lock(); living && *living) {
            flushNote();
        }
    });
    Foundation::DispatchQueue::main().asyncAfter(Concurrency::ContinuousClock::now() + noteSaveDelay, pendingSave_);
}

void WorkspaceStashedDetailView::flushNote() {
    if (pendingSave_) {
        pendingSave_->cancel();
        pendingSave_.reset();
    }
    if (!pendingNote_) {
        return;
    }
    try {
        model_->store()->updateStashNote(*pendingNote_);
    } catch (const std::exception& error) {
        // The text stays in the editor and is written again at the next flush; the user hears of it once.
        if (!noteFailureShown_) {
            noteFailureShown_ = true;
            model_->setErrorMessage(error.what());
        }
        return;
    }
    pendingNote_.reset();
    noteFailureShown_ = false;
}

void WorkspaceStashedDetailView::resume() {
    flushNote();
    if (auto controller = model_->store()->controller()) {
        controller->resumeStash();
    }
}

void WorkspaceStashedDetailView::saveAsWorkspace() {
    flushNote();
    auto controller = model_->store()->controller();
    if (!controller) {
        return;
    }
    std::weak_ptr<WorkspaceProfilesViewModel> weak = model_;
    Concurrency::spawn(Concurrency::MainActor::shared(), [controller, weak]() -> Concurrency::Task<void> {
        auto saving = controller->saveStashAsWorkspace(false);
        auto profile = co_await std::move(saving);
        auto model = weak.lock();
        if (!profile || !model) {
            co_return;
        }
        // Unsaved edits of the profile still being edited are settled first, never dropped.
        if (model->hasUnsavedChanges()) {
            auto selecting = model->requestSelectProfile(profile->id);
            co_await std::move(selecting);
        } else {
            model->selectProfile(profile->id);
        }
    });
}

void WorkspaceStashedDetailView::clear() {
    flushNote();
    auto controller = model_->store()->controller();
    if (!controller) {
        return;
    }
    std::weak_ptr<WorkspaceProfilesViewModel> weak = model_;
    Concurrency::spawn(Concurrency::MainActor::shared(), [controller, weak]() -> Concurrency::Task<void> {
        auto clearing = controller->clearStash();
        const bool cleared = co_await std::move(clearing);
        auto model = weak.lock();
        if (!cleared || !model) {
            co_return;
        }
        model->setStashSelected(false);
        model->reconcileSelection();
    });
}

void WorkspaceStashedDetailView::mousePressEvent(QMouseEvent* event) {
    // A click that no control took ends editing of the note, which stores it.
    if (auto* focused = focusWidget()) {
        focused->clearFocus();
    }
    flushNote();
    QWidget::mousePressEvent(event);
}

bool WorkspaceStashedDetailView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == noteEditor_ && event->type() == QEvent::FocusOut) {
        flushNote();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace Workspace
