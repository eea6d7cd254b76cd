/*
 * Drives the create panel from name entry to saved profile. The view owns the name, symbol and
 * color, and the header reads and writes them through closures. Which desktops are chosen comes
 * from the model. A model change runs refreshFromModel, which updates the inferred name, then the
 * lanes, then the footer, whose button state gates confirm. Confirm copies all it needs into a
 * request, so the coroutine that records and reports can go on without the view. Showing the view
 * starts loading, whose callback swaps the placeholder displays for live content.
 */
#include "Workspace/CreateFlow/Views/WorkspaceCreateView.hpp"

#include "Platform/Foundation/Formatting/LocalizedString.hpp"

#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "Utils/Views/ShortcutFriendlyTextField.hpp"
#include "WindowTools/Applications/AppClassifier.hpp"
#include "Workspace/CreateFlow/Views/WSSFSymbolPicker.hpp"
#include "Workspace/CreateFlow/Views/WorkspaceCULanesView.hpp"
#include "Workspace/CreateFlow/WorkspaceCUViewModel.hpp"
#include "Workspace/Recorder/WorkspaceRecorder.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace Workspace {

namespace {

std::string createViewText(std::string_view key) { return WorkspaceResourceBundle::localizedString(key); }

// Strips ASCII white space from both ends. The backward search stops at `begin`, so text of blanks
// alone gives an empty string instead of crossed iterators: "  a b " becomes "a b", "   " becomes
// "". Bytes of multi-byte UTF-8 characters match none of the tested values and stay.
std::string createViewTrimmed(const std::string& text) {
    const auto isSpace = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    auto begin = std::find_if_not(text.begin(), text.end(), isSpace);
    auto end = std::find_if_not(text.rbegin(), std::make_reverse_iterator(begin), isSpace).base();
    return std::string(begin, end);
}

} // namespace

// MARK: - WorkspaceCUFooter

WorkspaceCUFooter::WorkspaceCUFooter(std::function<void()> cancel, std::function<void()> confirm, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    summary_ = new QLabel(this);
    QFont caption = summary_->font();
    caption.setPixelSize(10);
    summary_->setFont(caption);
    summary_->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(summary_);
    row->addStretch(1);
    cancel_ = new QPushButton(QString::fromStdString(createViewText("Cancel")), this);
    // Keeps Cancel from becoming the dialog's default button when it gets focus, so that Return
    // stays with the primary button.
    cancel_->setAutoDefault(false);
    primary_ = new QPushButton(this);
    primary_->setDefault(true);
    row->addWidget(cancel_);
    row->addWidget(primary_);
    QObject::connect(cancel_, &QPushButton::clicked, this, [cancel = std::move(cancel)] {
        // Calling an empty std::function throws, so a footer made without an action ignores the
        // click.
        if (cancel) {
            cancel();
        }
    });
    QObject::connect(primary_, &QPushButton::clicked, this, [confirm = std::move(confirm)] {
        if (confirm) {
            confirm();
        }
    });
}

// Without a summary the label is hidden as well as emptied; the stretch after it keeps the buttons
// at the trailing edge either way.
void WorkspaceCUFooter::setValues(std::optional<std::string> scopeSummary, const std::string& primaryTitle,
                                  bool isPrimaryEnabled) {
    summary_->setVisible(scopeSummary.has_value());
    summary_->setText(QString::fromStdString(scopeSummary.value_or("")));
    primary_->setText(QString::fromStdString(primaryTitle));
    primary_->setEnabled(isPrimaryEnabled);
}

// Handles a Return or Enter that reaches the footer by going through click(), so key and mouse
// share one path to `confirm`. While the primary button is disabled the key goes to the base
// class, which leaves it for the parent.
void WorkspaceCUFooter::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && primary_->isEnabled()) {
        primary_->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// MARK: - WorkspaceCreateHeader

WorkspaceCreateHeader::WorkspaceCreateHeader(Bindings bindings, QWidget* parent)
    : QWidget(parent), bindings_(std::move(bindings)),
      fillLook_(0, CreateFlowMotion::Timing::of(CreateFlowMotion::headerFieldSpring), [this](double) { update(); }),
      borderLook_(0, CreateFlowMotion::Timing::of(CreateFlowMotion::headerFieldSpring), [this](double) { update(); }) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    symbolButton_ = new WSSFSymbolPicker(SwiftUI::Binding<std::optional<SwiftUI::Color>>(bindings_.color, bindings_.setColor),
                                         SwiftUI::Binding<std::optional<std::string>>(bindings_.symbol, bindings_.setSymbol),
                                         {}, this);
    row->addWidget(symbolButton_);
    nameField_ = new Utils::ShortcutFriendlyTextFieldHost(nameFieldValue(), this);
    nameField_->setFixedHeight(32);
    nameField_->setMinimumWidth(150);
    nameField_->setContentsMargins(6, 0, 6, 0);
    // Makes Qt send HoverEnter and HoverLeave to the field; the filter installed next passes them
    // to setHovered.
    nameField_->setAttribute(Qt::WA_Hover);
    nameField_->installEventFilter(this);
    row->addWidget(nameField_);
    row->addStretch(1);
}

// Builds a fresh description of the field from the current state; the constructor uses it to make
// the host and updateField hands it over again after a change. The focus binding writes `focused_`
// directly and not through setFocused, so focus reported by the field animates the look without
// pushing a new value back into the field.
Utils::ShortcutFriendlyTextFieldRepresentable WorkspaceCreateHeader::nameFieldValue() {
    auto* self = this;
    Utils::ShortcutFriendlyTextFieldRepresentable field(
        SwiftUI::Binding<std::string>(bindings_.name, bindings_.setName),
        SwiftUI::Binding<bool>([self] { return self->focused_; }, [self](bool value) {
            self->focused_ = value;
            self->updateLook();
        }),
        false, [self](Utils::ShortcutFriendlyTextField& textField) {
            QFont font = textField.font();
            font.setPixelSize(14);
            font.setWeight(QFont::DemiBold);
            textField.setFont(font);
            textField.setPlaceholderString(QString::fromStdString(self->defaultWorkspaceName_));
        });
    // Return ends editing; Escape is left alone.
    return field.withSubmitAction([self] {
        self->setFocused(false);
        // The pointer may still be over the field after Return, so hover is cleared too; with
        // focus alone gone the fill would stay at 0.1.
        self->setHovered(false);
    });
}

void WorkspaceCreateHeader::updateField() { nameField_->update(nameFieldValue()); }

void WorkspaceCreateHeader::setDefaultWorkspaceName(const std::string& name) {
    if (defaultWorkspaceName_ == name) {
        return;
    }
    // Must be stored before updateField, because the field's setup closure reads the placeholder
    // from this member.
    defaultWorkspaceName_ = name;
    updateField();
}

// Changes focus from the outside: the field is given the new value and the look follows. The early
// return makes repeated calls free, such as one for each click on the background.
void WorkspaceCreateHeader::setFocused(bool focused) {
    if (focused_ == focused) {
        return;
    }
    focused_ = focused;
    updateField();
    updateLook();
}

void WorkspaceCreateHeader::setHovered(bool hovered) {
    if (hovered_ == hovered) {
        return;
    }
    hovered_ = hovered;
    updateLook();
}

// Sets only the targets; the springs repaint through their callbacks. Going from hovered to
// focused leaves the fill target at 0.1 and moves just the border from 0 to 1.
void WorkspaceCreateHeader::updateLook() {
    fillLook_.animate(hovered_ || focused_ ? 0.1 : 0);
    borderLook_.animate(focused_ ? 1 : 0);
}

// Watches the name field's pointer events without consuming them. Enter and HoverEnter can both
// arrive for one move; setHovered drops the second.
bool WorkspaceCreateHeader::eventFilter(QObject* watched, QEvent* event) {
    if (watched == nameField_) {
        if (event->type() == QEvent::Enter || event->type() == QEvent::HoverEnter) {
            setHovered(true);
        } else if (event->type() == QEvent::Leave || event->type() == QEvent::HoverLeave) {
            setHovered(false);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void WorkspaceCreateHeader::paintEvent(QPaintEvent*) {
    if (!nameField_) {
        return;
    }
    QPainter painter(this);
    // The geometry is in the header's own coordinates, as the painter is. Children paint after
    // their parent, so the fill and border lie beneath the field's text.
    paintInlineNameFieldLook(painter, *this, QRectF(nameField_->geometry()), fillLook_.value(), borderLook_.value());
}

void WorkspaceCreateHeader::refreshName() { updateField(); }

void WorkspaceCreateHeader::mousePressEvent(QMouseEvent* event) {
    // A click beside the field ends editing.
    setFocused(false);
    // The base class ignores the press, so it travels on to the parent view, where a second
    // setFocused(false) returns early.
    QWidget::mousePressEvent(event);
}

// MARK: - WorkspaceCreateView

WorkspaceCreateView::WorkspaceCreateView(std::shared_ptr<WorkspaceCUViewModel> model,
                                         std::shared_ptr<WorkspaceStore> store,
                                         std::vector<WorkspaceDisplaySnapshot> initialDisplays, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), store_(std::move(store)), initialDisplays_(std::move(initialDisplays)) {
    setFixedWidth(width);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* self = this;
    // The view's members are the single copy of these values. Only the name setter refreshes the
    // footer, since an empty name disables the primary button while symbol and color have no say
    // in it.
    WorkspaceCreateHeader::Bindings bindings{
        [self] { return self->workspaceName_; },
        [self](std::string name) {
            self->workspaceName_ = std::move(name);
            self->refreshFooter();
        },
        [self] { return self->sfsymbol_; },
        [self](std::optional<std::string> symbol) { self->sfsymbol_ = std::move(symbol); },
        [self] { return self->symbolColor_; },
        [self](std::optional<SwiftUI::Color> color) { self->symbolColor_ = std::move(color); },
    };
    header_ = new WorkspaceCreateHeader(std::move(bindings), this);
    header_->setContentsMargins(24, 16, 24, 16);
    column->addWidget(header_);

    // Starts with the placeholder displays and hidden content; the loading callback later clears
    // the former and shows the latter. It is made without a parent because the scroll area takes
    // it over in setWidget.
    lanes_ = new WorkspaceCULanesView(model_, initialDisplays_, false);
    lanes_->setContentsMargins(0, 16, 0, 16);
    // Asks for the padded lanes' measured height, at least 250 points; the panel may cut it to the screen.
    lanesScroll_ = new CreateFlowMeasuredScrollArea(
        [](double measured) { return std::max(minimumLanesHeight, measured); }, false, this);
    lanesScroll_->setWidget(lanes_);
    lanesScroll_->setAlignment(Qt::AlignTop);
    lanesScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The closure above sets the height asked for, this the floor the layout must respect. Lanes
    // measuring 180 ask for 250, lanes measuring 420 ask for 420 and scroll if given less.
    lanesScroll_->setMinimumHeight(static_cast<int>(minimumLanesHeight));
    column->addWidget(lanesScroll_, 1);

    footer_ = new WorkspaceCUFooter([self] {
        if (self->onCancel_) {
            // Runs a copy, so the function stays alive even if the action replaces `onCancel_` or
            // deletes the view while running.
            auto cancel = self->onCancel_;
            cancel();
        }
    },
                                    [self] { self->confirm(); }, this);
    footer_->setContentsMargins(24, 16, 24, 16);
    column->addWidget(footer_);

    SwiftUI::setNavigationTitle(*this, createViewText("Create workspace"));
    // Comes last because refreshFromModel uses the header, lanes, scroll area and footer without
    // checking the first three.
    observeModel();
}

WorkspaceCreateView::~WorkspaceCreateView() = default;

// Sets the name from code. Typing arrives through the header's binding instead, so here the field
// has to be told to read the name again.
void WorkspaceCreateView::setWorkspaceName(std::string name) {
    workspaceName_ = std::move(name);
    header_->refreshName();
    refreshFooter();
}

std::string WorkspaceCreateView::defaultWorkspaceName() const {
    return inferredWorkspaceName_ ? *inferredWorkspaceName_ : createViewText("New workspace");
}

// A name of blanks counts as chosen, so it does not fall back to the default: "  " resolves to ""
// and disables the primary button, whereas "" resolves to the default name.
std::string WorkspaceCreateView::resolvedWorkspaceName() const {
    std::string chosen = !workspaceName_.empty() ? workspaceName_ : defaultWorkspaceName();
    return createViewTrimmed(chosen);
}

double WorkspaceCreateView::lanesIdealHeight() const { return lanesScroll_->idealHeight(); }

void WorkspaceCreateView::observeModel() {
    followCreateFlowObservation(this, [this] { refreshFromModel(); });
}

// Gathers one application entry per window of the chosen desktops, so an application with three
// windows is listed three times.
void WorkspaceCreateView::refreshFromModel() {
    std::vector<WindowTools::ApplicationInfo> applications;
    for (const auto& option : model_->selectedLiveOptions()) {
        for (const auto& window : option.windows) {
            applications.push_back(window.appInfo);
        }
    }
    // Classifies only when the list differs from the last one. The optional starts empty, so the
    // first run classifies even an empty list.
    if (!observedApplications_ || *observedApplications_ != applications) {
        auto classification = WindowTools::AppClassifier::classify(applications);
        // No classification clears the earlier name, which brings back "New workspace" as the
        // default.
        inferredWorkspaceName_ = classification
                                     ? std::optional(WindowTools::AppClassifier::localizedName(*classification))
                                     : std::nullopt;
        observedApplications_ = std::move(applications);
        header_->setDefaultWorkspaceName(defaultWorkspaceName());
    }
    // The lanes are rebuilt before the scroll area measures them, and the footer comes last
    // because its button depends on the default name worked out above.
    lanes_->refresh();
    lanesScroll_->contentChanged();
    refreshFooter();
}

void WorkspaceCreateView::refreshFooter() {
    // The name binding that calls this is handed out before the footer is made.
    if (!footer_) {
        return;
    }
    auto summary = createFlowSelectionSummary(model_->selectedLiveOptions());
    const bool enabled = model_->canContinue() && !resolvedWorkspaceName().empty() && !isSaving_;
    footer_->setValues(summary, createViewText("Create workspace"), enabled);
}

void WorkspaceCreateView::setSaving(bool saving) {
    isSaving_ = saving;
    refreshFooter();
}

void WorkspaceCreateView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    appear();
}

void WorkspaceCreateView::appear() {
    // Show events come again each time the view is hidden and shown; loading starts on the first
    // only.
    if (!loading_.wasStarted()) {
        startLoading();
    }
}

void WorkspaceCreateView::mousePressEvent(QMouseEvent* event) {
    // A click on the background ends any text editing.
    header_->setFocused(false);
    QWidget::mousePressEvent(event);
}

void WorkspaceCreateView::startLoading() {
    loading_.start(loadCreateFlowLiveSpaces(model_, this, [this] {
        hasLoadedLiveSpaces_ = true;
        lanes_->setPlaceholders({}, true);
        // Swapping placeholders for live content can change the lanes' height, so the scroll area
        // is told afterwards.
        lanesScroll_->contentChanged();
    }));
}

void WorkspaceCreateView::confirm() {
    // setSaving(true) disables the button until the save ends, and `isSaving_` also stops direct
    // calls to confirm meanwhile.
    if (isSaving_ || !footer_->primaryButton()->isEnabled()) {
        return;
    }
    setSaving(true);
    // Takes the name, symbol, color and completion action as they are now, so later edits in the
    // panel do not reach a running save. The shared pointers keep the model and store alive.
    SaveRequest request{model_, store_, resolvedWorkspaceName(), sfsymbol_, symbolColor_, onComplete_};
    QPointer<WorkspaceCreateView> weak(this);
    saving_.start(Concurrency::spawn(Concurrency::MainActor::shared(),
                                     [request = std::move(request), weak]() mutable -> Concurrency::Task<void> {
                                         co_await save(std::move(request));
                                         // The view may be gone once the save ends; the QPointer
                                         // is then null and there is no footer left to enable.
                                         if (weak) {
                                             weak->setSaving(false);
                                         }
                                     }));
}

Concurrency::Task<void> WorkspaceCreateView::save(SaveRequest request) {
    auto report = [&](WorkspaceCUResult result) {
        if (request.onComplete) {
            request.onComplete(std::move(result));
        }
    };
    // A result from the model here means the save can't go ahead: it is reported and nothing is
    // recorded.
    if (auto failure = request.model->buildResult()) {
        report(std::move(*failure));
        co_return;
    }
    if (request.name.empty()) {
        co_return;
    }
    std::vector<std::string> spaceUUIDs;
    for (const auto& option : request.model->selectedLiveOptions()) {
        spaceUUIDs.push_back(option.space.spaceUUID);
    }
    std::optional<WorkspaceProfile> profile;
    // Without a store or recorder `profile` stays empty and the run takes the failure path below.
    // That also means a filled `profile` implies a store, which the next block relies on.
    if (auto recorder = request.store ? request.store->recorder() : nullptr) {
        profile = co_await recorder->recordProfile(std::move(spaceUUIDs), request.name, request.sfsymbol,
                                                   request.symbolColor, WorkspaceRestoreMode::partial, std::nullopt);
    }
    if (profile) {
        // Recorded, so it is reported even when the view went meanwhile; not as stored when the store could only
        // keep it in memory.
        std::optional<std::string> notStored;
        if (const auto& reason = request.store->refusedChangesReason()) {
            notStored = Foundation::localizedFormat(
                "“%@” was recorded, but it could not be saved: %@. Deskloom keeps it and saves it as soon as it "
                "can; if Deskloom quits before then, it is lost.",
                {profile->name, *reason});
        }
        report(WorkspaceCUResult::saved(std::move(*profile), std::move(notStored)));
        co_return;
    }
    // Checked only after the recorded case, so cancelling never hides a profile that exists; it
    // just silences the failure message.
    if (Concurrency::isCancelled()) {
        co_return;
    }
    // The model is read again before the failure is reported, so the desktops are current by the
    // time the message arrives.
    co_await request.model->refresh();
    report(WorkspaceCUResult::failed(createViewText(WorkspaceCUViewModel::spaceChangedMessageKey())));
}

} // namespace Workspace
