/*
 * Connects the rows to the panel's hover submenu and builds what the two kinds of submenu show. An
 * invisible anchor view behind each row turns pointer enter and exit into showSubmenu and
 * scheduleSubmenuDismissal calls on the panel that holds it. The panel calls back for the content,
 * which is a column of buttons bound to a shared action handler, and reports through
 * setSubmenuPresented when the submenu opens or closes. An anchor also closes its own submenu when
 * it is disabled or leaves its window.
 */
#include "Deskloom/MenuBar/DeskloomMenuBarSubmenus.hpp"

#include "Deskloom/MenuBar/DeskloomMenuBarView.hpp"
#include "Platform/Foundation/Formatting/LocalizedString.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"

#include <QFrame>
#include <QVBoxLayout>

namespace Deskloom {

// MARK: - Anchor

DeskloomMenuBarSubmenuAnchorView::DeskloomMenuBarSubmenuAnchorView(DeskloomMenuBarSubmenuConfiguration configuration,
                                                                   QWidget* row)
    : NSView(row), configuration_(std::move(configuration)) {
    // Clicks must reach the row, as this view exists only to follow the pointer and give the row's
    // place on screen.
    setDeclinesHitTests(true);
    setAttribute(Qt::WA_TranslucentBackground);
    deskloomMenuBarFillParent(this);
}

// Null when the view is in no window or in one that is not this kind of panel, so each caller
// checks the result.
std::shared_ptr<DeskloomMenuBarPanel> DeskloomMenuBarSubmenuAnchorView::panel() const {
    return std::dynamic_pointer_cast<DeskloomMenuBarPanel>(nsWindow());
}

// The new configuration applies at once, but closing for a disabled row waits for the main queue.
// Closing writes to isPresented, and the delay keeps that write out of the update that called
// this.
void DeskloomMenuBarSubmenuAnchorView::applyConfiguration(DeskloomMenuBarSubmenuConfiguration configuration) {
    configuration_ = std::move(configuration);
    if (configuration_.isEnabled) {
        return;
    }
    QPointer<DeskloomMenuBarSubmenuAnchorView> weakSelf = this;
    Foundation::DispatchQueue::main().async([weakSelf] {
        // The row may have been deleted or enabled again by the time this runs. If it was disabled
        // and then enabled before the queue got here, its submenu stays open.
        if (!weakSelf || weakSelf->configuration_.isEnabled) {
            return;
        }
        if (auto panel = weakSelf->panel()) {
            panel->closeSubmenu(weakSelf.data());
        }
    });
}

// Uses the configuration held now, so after applyConfiguration the closing report goes to the new
// one.
void DeskloomMenuBarSubmenuAnchorView::setSubmenuPresented(bool presented) { configuration_.isPresented.set(presented); }

void DeskloomMenuBarSubmenuAnchorView::updateTrackingAreas() {
    NSView::updateTrackingAreas();
    deskloomMenuBarResetTrackingArea(*this);
}

void DeskloomMenuBarSubmenuAnchorView::mouseEntered(const NSEvent&) {
    // Entering a disabled row leaves the panel's submenu state untouched, including another row's
    // open submenu.
    if (!configuration_.isEnabled) {
        return;
    }
    if (auto panel = this->panel()) {
        panel->showSubmenu(*this);
    }
}

// There is no enabled check here, because a row disabled while its submenu is open must still be
// able to start the delay. The panel ignores an exit from a row that does not own the open
// submenu.
void DeskloomMenuBarSubmenuAnchorView::mouseExited(const NSEvent&) {
    if (auto panel = this->panel()) {
        panel->scheduleSubmenuDismissal(*this);
    }
}

// Works from the window recorded at the last move, and closes the submenu while that panel can
// still be reached. A null new window means the row is being taken out; a move within the same
// window closes nothing.
void DeskloomMenuBarSubmenuAnchorView::viewWillMoveToWindow(NSWindow* newWindow) {
    auto current = shownIn_.lock();
    if (current.get() != newWindow) {
        if (auto panel = std::dynamic_pointer_cast<DeskloomMenuBarPanel>(current)) {
            panel->closeSubmenu(this);
        }
    }
    NSView::viewWillMoveToWindow(newWindow);
}

void DeskloomMenuBarSubmenuAnchorView::viewDidMoveToWindow() {
    NSView::viewDidMoveToWindow();
    // Held weakly, so a row does not keep its panel alive.
    shownIn_ = nsWindow();
}

DeskloomMenuBarProfileMenuAnchor::DeskloomMenuBarProfileMenuAnchor(
    Foundation::UUID profileID, DeskloomMenuBarSubmenuConfiguration configuration,
    std::shared_ptr<const DeskloomMenuBarProfileActionHandling> actions, QWidget* row)
    : DeskloomMenuBarSubmenuAnchorView(std::move(configuration), row), profileID_(profileID),
      actions_(std::move(actions)) {}

// Each opening builds new widgets, while the action handler is shared between them.
QWidget* DeskloomMenuBarProfileMenuAnchor::makeSubmenuContent(std::function<void(bool)> onHoverChanged) {
    return makeDeskloomMenuBarProfileActions(profileID_, actions_, std::move(onHoverChanged));
}

DeskloomMenuBarStashMenuAnchor::DeskloomMenuBarStashMenuAnchor(
    DeskloomMenuBarSubmenuConfiguration configuration, std::shared_ptr<const DeskloomMenuBarStashActionHandling> actions,
    QWidget* row)
    : DeskloomMenuBarSubmenuAnchorView(std::move(configuration), row), actions_(std::move(actions)) {}

QWidget* DeskloomMenuBarStashMenuAnchor::makeSubmenuContent(std::function<void(bool)> onHoverChanged) {
    return makeDeskloomMenuBarStashActions(actions_, std::move(onHoverChanged));
}

// MARK: - Contents

namespace {

// The column is returned without a parent, so the caller must give it an owner; showSubmenu does
// so by making it the window's content. The rows may come without a parent too, since adding them
// to the layout makes the column their parent.
QWidget* menuBarSubmenuColumn(std::vector<QWidget*> rows, int minimumWidth, std::function<void(bool)> hoverChanged) {
    auto* column = new QWidget();
    column->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(5, 5, 5, 5);
    // Neighbouring rows overlap by a point.
    layout->setSpacing(-1);
    for (auto* row : rows) {
        layout->addWidget(row);
    }
    // The extra 10 covers the left and right margins of 5, so the rows themselves get at least
    // `minimumWidth`.
    column->setMinimumWidth(minimumWidth + 10);
    QFont font = column->font();
    font.setPixelSize(13);
    font.setWeight(QFont::Normal);
    column->setFont(font);
    applyDeskloomMenuBarBackground(column);
    // Installed after the rows are added, so that lowering the tracker puts it behind them.
    DeskloomMenuBarHoverTracker::install(column, [hoverChanged = std::move(hoverChanged)](std::shared_ptr<NSWindow>,
                                                                                          bool inside) {
        if (hoverChanged) {
            hoverChanged(inside);
        }
    });
    return column;
}

} // namespace

// Builds the profile submenu, with a divider setting the deletion apart from the other commands.
// `actions` must not be null, as it is dereferenced when a button runs its command.
QWidget* makeDeskloomMenuBarProfileActions(Foundation::UUID profileID,
                                           std::shared_ptr<const DeskloomMenuBarProfileActionHandling> actions,
                                           std::function<void(bool)> hoverChanged) {
    auto command = [actions](void (DeskloomMenuBarProfileActionHandling::*method)(const Foundation::UUID&) const,
                             Foundation::UUID id) {
        // The closure holds the handler by shared pointer and the identifier by value, so a button
        // stays usable after this function returns, whatever happens to the row that opened the
        // submenu.
        return [actions, method, id] { ((*actions).*method)(id); };
    };
    using Text = std::optional<std::string>;
    return menuBarSubmenuColumn(
        {new DeskloomMenuButton(command(&DeskloomMenuBarProfileActionHandling::restoreProfile, profileID),
                                DeskloomMenuButton::makeLabel(std::nullopt, Foundation::localizedString("Restore")),
                                Text()),
         new DeskloomMenuButton(command(&DeskloomMenuBarProfileActionHandling::editProfile, profileID),
                                DeskloomMenuButton::makeLabel(std::nullopt, Foundation::localizedString("Edit Profile...")),
                                Text()),
         makeDeskloomMenuBarDivider(4),
         new DeskloomMenuButton(command(&DeskloomMenuBarProfileActionHandling::deleteProfile, profileID),
                                DeskloomMenuButton::makeLabel("trash", Foundation::localizedString("Delete..."), 14, 8),
                                Text())},
        profileActionsMinimumWidth, std::move(hoverChanged));
}

// Same construction as the profile submenu, but the commands take no identifier because the store
// has a single stash. Here too `actions` must not be null, and each button shares ownership of it.
QWidget* makeDeskloomMenuBarStashActions(std::shared_ptr<const DeskloomMenuBarStashActionHandling> actions,
                                         std::function<void(bool)> hoverChanged) {
    auto command = [actions](void (DeskloomMenuBarStashActionHandling::*method)() const) {
        return [actions, method] { ((*actions).*method)(); };
    };
    using Text = std::optional<std::string>;
    // The rows appear in the order given here, top to bottom, with clearing the stash last and
    // below the divider.
    return menuBarSubmenuColumn(
        {new DeskloomMenuButton(command(&DeskloomMenuBarStashActionHandling::resumeStash),
                                DeskloomMenuButton::makeLabel(std::nullopt,
                                                              Foundation::localizedString("Resume Stashed Workspace")),
                                Text()),
         new DeskloomMenuButton(command(&DeskloomMenuBarStashActionHandling::showStashDetails),
                                DeskloomMenuButton::makeLabel(std::nullopt,
                                                              Foundation::localizedString("View Stash Details\u2026")),
                                Text()),
         new DeskloomMenuButton(command(&DeskloomMenuBarStashActionHandling::editStashNote),
                                DeskloomMenuButton::makeLabel(std::nullopt, Foundation::localizedString("Edit Note\u2026")),
                                Text()),
         makeDeskloomMenuBarDivider(4),
         new DeskloomMenuButton(command(&DeskloomMenuBarStashActionHandling::clearStash),
                                DeskloomMenuButton::makeLabel("trash", Foundation::localizedString("Clear Stash"), 14, 8),
                                Text())},
        stashActionsMinimumWidth, std::move(hoverChanged));
}

} // namespace Deskloom
