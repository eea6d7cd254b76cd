#include "Workspace/Manage/Views/WorkspaceStashedDetailView.hpp"

#include "Workspace/ProfilesEditor/WorkspaceProfilesViewModel.hpp"

#include <QAbstractButton>
#include <QEvent>
#include <QMouseEvent>

namespace Workspace {

StashSummaryLabel::StashSummaryLabel(const StashedWorkspace& stashed, QWidget* parent) : QWidget(parent) {
    (void)stashed;
}

std::string StashSummaryLabel::stashedAtText(const Foundation::Date& stashedAt) {
    (void)stashedAt;
    return {};
}

WorkspaceStashedToolbar::WorkspaceStashedToolbar(const StashedWorkspace& stashed, std::function<void()> resume,
                                                 std::function<void()> saveAsWorkspace, std::function<void()> clear,
                                                 QWidget* parent)
    : QWidget(parent) {
    (void)stashed;
    (void)resume;
    (void)saveAsWorkspace;
    (void)clear;
}

void WorkspaceStashedToolbar::setColorScheme(SwiftUI::ColorScheme scheme) { (void)scheme; }

WorkspaceStashedDetailView::WorkspaceStashedDetailView(std::shared_ptr<WorkspaceProfilesViewModel> model,
                                                       QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {}

WorkspaceStashedDetailView::~WorkspaceStashedDetailView() { *alive_ = false; }

void WorkspaceStashedDetailView::setToolbarPlacement(ToolbarPlacement placement) {
    toolbarPlacement_ = std::move(placement);
}

void WorkspaceStashedDetailView::setColorScheme(SwiftUI::ColorScheme scheme) { colorScheme_ = scheme; }

void WorkspaceStashedDetailView::flushNote() {}

QAbstractButton* WorkspaceStashedDetailView::resumeButton() const { return headerResume_; }
QAbstractButton* WorkspaceStashedDetailView::saveAsWorkspaceButton() const { return headerSave_; }
QAbstractButton* WorkspaceStashedDetailView::clearButton() const { return headerClear_; }

void WorkspaceStashedDetailView::resume() {}
void WorkspaceStashedDetailView::saveAsWorkspace() {}
void WorkspaceStashedDetailView::clear() {}

void WorkspaceStashedDetailView::mousePressEvent(QMouseEvent* event) { QWidget::mousePressEvent(event); }

bool WorkspaceStashedDetailView::eventFilter(QObject* watched, QEvent* event) {
    return QWidget::eventFilter(watched, event);
}

void WorkspaceStashedDetailView::render() {}
void WorkspaceStashedDetailView::rebuild(const std::optional<StashedWorkspace>& stashed) { (void)stashed; }
void WorkspaceStashedDetailView::updateRestoringState() {}
void WorkspaceStashedDetailView::noteEdited() {}
void WorkspaceStashedDetailView::scheduleNoteSave() {}

} // namespace Workspace
