/*
 * Lets the user edit the note of a stashed workspace in a small floating panel. The controller
 * reads the stash from the store, builds a fresh card around its note and hosts it in a panel it
 * keeps until close. Typed text flows through a binding into the card's own copy and reaches the
 * store only when a save hands over that copy, trimmed. The save action answers with nothing once
 * the note is stored and the panel closed, or with an error text for the card to show. Cancel, the
 * close button and the panel's own cancel operation all end in the controller's close.
 */
#include "Workspace/StashViews/StashEditNoteWindowController.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/Foundation/Errors/Error.hpp"
#include "Platform/Foundation/Formatting/TextOperations.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/SwiftUI/Views/Material.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "Platform/SwiftUI/Views/NSHostingView.hpp"
#include "SFSymbols/Views/SymbolViewSupport.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"
#include "Workspace/Stash/StashTheme.hpp"
#include "Workspace/StashViews/StashConfirmationWindowController.hpp"
#include "Workspace/StashViews/StashIconBadge.hpp"
#include "Workspace/StashViews/StashNoteTextView.hpp"
#include "Workspace/StashViews/StashProminentButton.hpp"
#include "Workspace/StashViews/StashViewPainting.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace Workspace {

namespace {

using WorkspaceResourceBundle::localizedString;

// The panel moves to the space that is active when it appears, is left out of window cycling and
// may sit beside a full-screen window.
constexpr NSWindowCollectionBehavior stashEditNoteCollectionBehavior =
    NSWindowCollectionBehaviorMoveToActiveSpace | NSWindowCollectionBehaviorTransient |
    NSWindowCollectionBehaviorStationary | NSWindowCollectionBehaviorIgnoresCycle |
    NSWindowCollectionBehaviorFullScreenAuxiliary;

QColor stashEditNoteColor(const SwiftUI::Color& color, SwiftUI::ColorScheme scheme, double opacity) {
    return SFSymbols::symbolQColor(StashTheme::withOpacity(color, opacity), scheme);
}

} // namespace

// MARK: - StashEditNoteView

StashEditNoteView::StashEditNoteView(std::string note, std::function<void()> onCancel, SaveAction onSave,
                                     QWidget* parent)
    : QWidget(parent), note_(std::move(note)), onCancel_(std::move(onCancel)), onSave_(std::move(onSave)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(340);
    // The callback runs from a local copy, so the function object outlives the call even if the
    // card holding it goes away meanwhile. The close button, the note input and Cancel share this
    // closure.
    auto cancel = [this] {
        if (onCancel_) {
            auto action = onCancel_;
            action();
        }
    };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    // Ties the card's size to the layout's size hint, so the card can grow when the error label
    // appears.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    badge_ = new StashIconBadge("note.text", 22, 5, this);
    header->addWidget(badge_);
    auto* title = new QLabel(QString::fromStdString(localizedString("Stash Note")), this);
    QFont titleFont = font();
    titleFont.setPixelSize(14);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    header->addWidget(title);
    header->addStretch(1);
    closeButton_ = new QPushButton(this);
    closeButton_->setFlat(true);
    closeButton_->setFixedSize(22, 22);
    connect(closeButton_, &QPushButton::clicked, this, cancel);
    header->addWidget(closeButton_);
    column->addLayout(header);

    auto* fieldBlock = new StashFieldBackground(SwiftUI::Color(NSColor::textBackgroundColor()), 0.55, 0.85, 0.12, this);
    fieldBlock->setObjectName(QStringLiteral("stashNoteFieldBlock"));
    auto* fieldLayout = new QVBoxLayout(fieldBlock);
    fieldLayout->setContentsMargins(8, 6, 8, 6);
    // The binding reads and writes note_ itself, so save() works from the member and need not ask
    // the widget for its text.
    noteInput_ = new StashMultilineNoteInput(
        {SwiftUI::Binding<std::string>([this] { return note_; }, [this](std::string text) { note_ = std::move(text); }),
         localizedString("Note (optional)"), [this] { save(); }, cancel},
        fieldBlock);
    noteInput_->setFixedHeight(64);
    fieldLayout->addWidget(noteInput_);
    column->addWidget(fieldBlock);

    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("stashNoteError"));
    // An error may contain characters that look like markup; as plain text they appear unchanged.
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    QPalette errorPalette = error_->palette();
    errorPalette.setColor(QPalette::WindowText, QColor(215, 0, 21));
    error_->setPalette(errorPalette);
    // While hidden, the label takes no room in the layout, and errorText() reports no error.
    error_->hide();
    column->addWidget(error_);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addStretch(1);
    cancelButton_ = new QPushButton(QString::fromStdString(localizedString("Cancel")), this);
    connect(cancelButton_, &QPushButton::clicked, this, cancel);
    buttons->addWidget(cancelButton_);
    saveButton_ = new StashProminentButton(QString::fromStdString(localizedString("Save")),
                                           StashProminentButton::ControlSize::regular, this);
    saveButton_->setDefault(true);
    connect(saveButton_, &QPushButton::clicked, this, [this] { save(); });
    buttons->addWidget(saveButton_);
    column->addLayout(buttons);
    // Must come last: it uses the badge and the close button, and gives that button its icon.
    applyColorScheme(colorScheme_);
}

// The scheme goes into the environment as well as the card, because showEvent reads the
// environment and would otherwise replace a scheme set before the card is shown.
void StashEditNoteView::setColorScheme(SwiftUI::ColorScheme scheme) {
    // Also for the note field's block, which reads it where it is drawn.
    SwiftUI::setEnvironmentValue(*this, SwiftUI::colorSchemeEnvironmentKey, QVariant(static_cast<int>(scheme)));
    applyColorScheme(scheme);
}

// Hands the scheme to the parts that keep something derived from it. The close icon is a pixmap
// already drawn in the scheme's colours, so it is rendered again here, while the card's fill and
// border pick up colorScheme_ at the next paint.
void StashEditNoteView::applyColorScheme(SwiftUI::ColorScheme scheme) {
    colorScheme_ = scheme;
    badge_->setColorScheme(scheme);
    applyStashTextColors(*this, scheme);
    closeButton_->setIcon(QIcon(SFSymbols::symbolPixmap("xmark", scheme, 11, SwiftUI::Color::secondary(),
                                                        SwiftUI::FontWeight::semibold)));
    update();
}

void StashEditNoteView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Shown in its panel: the card takes the appearance it is shown in.
    const auto scheme = SwiftUI::environment(*this).colorScheme;
    // The constructor has already applied the light default, so a card shown in light surroundings
    // skips a second pass.
    if (scheme != colorScheme_) {
        applyColorScheme(scheme);
    }
}

QString StashEditNoteView::errorText() const { return error_->isHidden() ? QString() : error_->text(); }

// Passes on a trimmed copy and leaves note_ as typed: "  plan B " is saved as "plan B", but the
// field keeps its spaces if the save fails. A note of blanks alone is passed as an empty one.
void StashEditNoteView::save() {
    if (!onSave_) {
        return;
    }
    // Copied because a successful action closes the panel while it is still running. With no
    // failure returned, no member is touched afterwards.
    auto action = onSave_;
    auto failure = action(Foundation::trimmingWhitespacesAndNewlines(note_));
    // Only a failed save comes back here: a saved note closes the card.
    if (failure) {
        error_->setText(QString::fromStdString(*failure));
        error_->show();
        adjustSize();
    }
}

void StashEditNoteView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = colorScheme_ == SwiftUI::ColorScheme::dark;
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 14, 14);
    painter.fillPath(card, SwiftUI::materialFillColor(SwiftUI::Material::ultraThick, colorScheme_));
    painter.setPen(QPen(stashEditNoteColor(SwiftUI::Color::primary(), colorScheme_, dark ? 0.14 : 0.10), 1));
    QPainterPath border;
    // A pen one point wide straddles its path, so the path is inset by half a point to keep the
    // whole stroke inside the card. The radius shrinks with it, 14 - 0.5 = 13.5, and the curves
    // stay concentric.
    border.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 13.5, 13.5);
    painter.drawPath(border);
}

void StashEditNoteView::keyPressEvent(QKeyEvent* event) {
    // Qt flags keypad keys with KeypadModifier, so that bit is masked out and the keypad's Enter
    // counts as unmodified. Shift+Return fails the test and goes on to QWidget.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        // Takes the same route as a mouse click, so a disabled button would block the key too.
        saveButton_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

// MARK: - StashEditNotePanel

StashEditNotePanel::StashEditNotePanel(CGRect contentRect, NSWindowStyleMask styleMask, NSBackingStoreType backing,
                                       bool defer)
    : NSPanel(contentRect, styleMask, backing, defer) {}

// Cancelling leads to the controller giving up its hold on this panel, so the callback runs from a
// copy and not from the member.
void StashEditNotePanel::cancelOperation() {
    if (onCancel) {
        auto cancel = onCancel;
        cancel();
    }
}

// MARK: - StashEditNoteWindowController

const std::shared_ptr<StashEditNoteWindowController>& StashEditNoteWindowController::shared() {
    // Never deleted, so the controller is not torn down among the static objects at exit. It has
    // to live in a shared_ptr because show() relies on weak_from_this().
    static auto* controller =
        new std::shared_ptr<StashEditNoteWindowController>(std::make_shared<StashEditNoteWindowController>());
    return *controller;
}

// May be called while the editor is open: the panel is reused, but its card is replaced by one
// holding the stored note, so unsaved text is dropped.
void StashEditNoteWindowController::show(const std::shared_ptr<WorkspaceStore>& store) {
    if (!store) {
        return;
    }
    auto stash = store->stashedWorkspace();
    if (!stash) {
        return;
    }
    // The controller owns the panel, which holds these closures; a strong reference here would
    // close a cycle and keep both alive.
    std::weak_ptr<StashEditNoteWindowController> weakSelf = weak_from_this();
    auto closeAction = [weakSelf] {
        if (auto self = weakSelf.lock()) {
            self->close();
        }
    };
    // An exception from the store skips the close and becomes the text the card shows. The store
    // is captured strongly, so it lives as long as the action does.
    auto saveAction = [weakSelf, store](const std::string& note) -> std::optional<std::string> {
        try {
            store->updateStashNote(note);
        } catch (const Foundation::Error& error) {
            // The editor stays open with the typed note, so nothing is lost.
            CoreSupport::Logger::error("Stash note not saved", error.errorDescription());
            return error.errorDescription();
        } catch (const std::exception& error) {
            CoreSupport::Logger::error("Stash note not saved", std::string(error.what()));
            return std::string(error.what());
        }
        if (auto self = weakSelf.lock()) {
            self->close();
        }
        return std::nullopt;
    };
    auto* view = new StashEditNoteView(stash->note, closeAction, saveAction);
    auto controller = std::make_shared<NSHostingController>(view);
    controller->setSizingOptions(NSHostingSizingOptionsIntrinsicContentSize);
    // close() empties panel_, so each opening after a close builds a new panel. It starts with a
    // zero frame because the size is known only once the card is laid out.
    if (!panel_) {
        auto panel = std::make_shared<StashEditNotePanel>(CGRectZero, NSWindowStyleMaskNonactivatingPanel,
                                                          NSBackingStoreBuffered, false);
        panel->setIdentifier(panelIdentifier);
        // The shared_ptr decides the panel's lifetime, so closing must not release it as well.
        panel->setReleasedWhenClosed(false);
        panel->setFloatingPanel(true);
        panel->setLevel(NSFloatingWindowLevel);
        panel->setHidesOnDeactivate(false);
        // The card paints its own rounded shape; a clear window keeps the corners outside it from
        // showing as a rectangle.
        panel->setOpaque(false);
        panel->setBackgroundColor(NSColor::clearColor());
        panel->setHasShadow(true);
        panel->setMovableByWindowBackground(true);
        panel->setCollectionBehavior(stashEditNoteCollectionBehavior);
        panel_ = panel;
    }
    NSWindowSetContentViewController(*panel_, controller);
    panel_->onCancel = closeAction;

    // The order matters: the card is sized first, the fitting size is read from it, and the
    // centred origin is worked out from that size.
    view->adjustSize();
    auto fitting = controller->preferredContentSize();
    CGSize size = CGSizeMake(fitting.width(), fitting.height());
    auto origin = stashPanelCentredOrigin(size);
    panel_->setFrame(CGRectMake(origin.x, origin.y, size.width, size.height), true, false);
    // A nonactivating panel does not bring the application forward by itself, so that is done
    // before the panel takes the keyboard.
    NSApplication::shared().activateIgnoringOtherApps(true);
    panel_->makeKeyAndOrderFront();
}

// Emptying panel_ first makes a repeated call return early and lets a show() that follows at once
// build a new panel while the old one is still being cleared.
void StashEditNoteWindowController::close() {
    auto panel = std::exchange(panel_, nullptr);
    if (!panel) {
        return;
    }
    // The panel disappears at once; the queued block then keeps it alive until its content has
    // been dropped.
    panel->orderOut();
    // The card goes on the next pass: a close may come from inside one of its widgets.
    Foundation::DispatchQueue::main().async([panel] { panel->setContent(nullptr); });
}

} // namespace Workspace
