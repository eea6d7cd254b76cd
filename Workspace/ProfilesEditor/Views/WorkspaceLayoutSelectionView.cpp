#include "Workspace/ProfilesEditor/Views/WorkspaceLayoutSelectionView.hpp"

#include "Workspace/ProfilesEditor/Views/WorkspaceLayoutFileView.hpp"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace Workspace {

namespace {

constexpr const char* layoutSelectionFrameProperty = "workspaceLayoutSelectionID";

} // namespace

class WorkspaceLayoutSelectionView::BandLayer final : public QWidget {
public:
    explicit BandLayer(WorkspaceLayoutSelectionView& owner) : QWidget(&owner), owner_(owner) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto band = owner_.selectionRect();
        if (!band) {
            return;
        }
        QPainter painter(this);
        QColor fill = WorkspaceLayoutFileView::accentColor();
        fill.setAlphaF(0.1);
        painter.fillRect(*band, fill);
        QPen pen(WorkspaceLayoutFileView::accentColor(), 1, Qt::CustomDashLine);
        pen.setDashPattern({5, 3});
        painter.setPen(pen);
        painter.drawRect(*band);
    }

private:
    WorkspaceLayoutSelectionView& owner_;
};

void setWorkspaceLayoutSelectionFrame(QWidget* tile, const std::optional<Foundation::UUID>& layoutID) {
    tile->setProperty(layoutSelectionFrameProperty,
                      layoutID ? QVariant(QString::fromStdString(layoutID->uuidString())) : QVariant());
}

WorkspaceLayoutSelectionView::WorkspaceLayoutSelectionView(std::vector<Foundation::UUID> layoutIDs,
                                                           SwiftUI::Binding<std::set<Foundation::UUID>> selectedIDs,
                                                           QWidget* parent)
    : QWidget(parent), layoutIDs_(std::move(layoutIDs)), selectedIDs_(std::move(selectedIDs)) {
    setAttribute(Qt::WA_TranslucentBackground);
    // The whole area takes the pointer, empty space between tiles included.
    setAttribute(Qt::WA_NoMousePropagation);
    bandLayer_ = new BandLayer(*this);
    prune();
}

void WorkspaceLayoutSelectionView::setContent(QWidget* content) {
    if (content_ == content) {
        return;
    }
    delete content_;
    content_ = content;
    if (content_) {
        content_->setParent(this);
        content_->setGeometry(rect());
        content_->show();
    }
    bandLayer_->raise();
    updateGeometry();
}

void WorkspaceLayoutSelectionView::setLayoutIDs(std::vector<Foundation::UUID> layoutIDs) {
    if (layoutIDs == layoutIDs_) {
        return;
    }
    layoutIDs_ = std::move(layoutIDs);
    prune();
}

void WorkspaceLayoutSelectionView::prune() {
    const std::set<Foundation::UUID> current(layoutIDs_.begin(), layoutIDs_.end());
    std::set<Foundation::UUID> kept;
    const auto selected = selectedIDs_.get();
    for (const auto& id : selected) {
        if (current.count(id)) {
            kept.insert(id);
        }
    }
    if (kept != selected) {
        selectedIDs_.set(kept);
    }
    std::erase_if(layoutFrames_, [&](const auto& entry) { return !current.count(entry.first); });
}

std::optional<QRectF> WorkspaceLayoutSelectionView::selectionRect() const {
    if (!selectionStart_ || !selectionEnd_) {
        return std::nullopt;
    }
    return QRectF(std::min(selectionStart_->x(), selectionEnd_->x()), std::min(selectionStart_->y(), selectionEnd_->y()),
                  std::abs(selectionStart_->x() - selectionEnd_->x()), std::abs(selectionStart_->y() - selectionEnd_->y()));
}

void WorkspaceLayoutSelectionView::collectFrames() {
    const std::set<Foundation::UUID> current(layoutIDs_.begin(), layoutIDs_.end());
    // Later reports of one identifier replace earlier ones: children come in creation order.
    for (QWidget* widget : findChildren<QWidget*>()) {
        const QVariant marked = widget->property(layoutSelectionFrameProperty);
        if (!marked.isValid() || !widget->isVisibleTo(this)) {
            continue;
        }
        if (auto id = Foundation::UUID::fromString(marked.toString().toStdString()); id && current.count(*id)) {
            layoutFrames_[*id] = QRectF(widget->mapTo(this, QPoint(0, 0)), QSizeF(widget->size()));
        }
    }
}

void WorkspaceLayoutSelectionView::updateSelection(QPointF location) {
    if (!selectionStart_) {
        return;
    }
    const QRectF band(QPointF(std::min(selectionStart_->x(), location.x()), std::min(selectionStart_->y(), location.y())),
                      QPointF(std::max(selectionStart_->x(), location.x()), std::max(selectionStart_->y(), location.y())));
    std::set<Foundation::UUID> selected;
    for (const auto& [id, frame] : layoutFrames_) {
        // A band of no height or width still touches what it crosses.
        const bool touches = band.left() <= frame.right() && frame.left() <= band.right() &&
                             band.top() <= frame.bottom() && frame.top() <= band.bottom();
        if (touches) {
            selected.insert(id);
        }
    }
    if (selected != selectedIDs_.get()) {
        selectedIDs_.set(selected);
    }
}

void WorkspaceLayoutSelectionView::handlePress(QPointF location) {
    collectFrames();
    pressLocation_ = location;
    pressOnTile_ = false;
    for (const auto& [id, frame] : layoutFrames_) {
        if (frame.contains(location)) {
            pressOnTile_ = true;
        }
    }
}

bool WorkspaceLayoutSelectionView::handleMove(QPointF location, bool buttonDown) {
    if (!buttonDown || !pressLocation_ || pressOnTile_) {
        return false;
    }
    if (!selectionStart_) {
        const QPointF delta = location - *pressLocation_;
        if (std::hypot(delta.x(), delta.y()) < minimumDistance) {
            return false;
        }
        selectionStart_ = pressLocation_;
    }
    selectionEnd_ = location;
    updateSelection(location);
    bandLayer_->update();
    return true;
}

bool WorkspaceLayoutSelectionView::handleRelease(QPointF location) {
    const bool banding = selectionStart_.has_value();
    if (banding) {
        updateSelection(location);
    }
    pressLocation_.reset();
    selectionStart_.reset();
    selectionEnd_.reset();
    pressOnTile_ = false;
    bandLayer_->update();
    return banding;
}

// Presses on empty space reach the container (the content takes none); a tile takes its own.
void WorkspaceLayoutSelectionView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        handlePress(event->position());
    }
    event->accept();
}

void WorkspaceLayoutSelectionView::mouseMoveEvent(QMouseEvent* event) {
    handleMove(event->position(), event->buttons() & Qt::LeftButton);
    event->accept();
}

void WorkspaceLayoutSelectionView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        handleRelease(event->position());
    }
    event->accept();
}

void WorkspaceLayoutSelectionView::resizeEvent(QResizeEvent*) {
    if (content_) {
        content_->setGeometry(rect());
    }
    bandLayer_->setGeometry(rect());
    bandLayer_->raise();
}

QSize WorkspaceLayoutSelectionView::sizeHint() const { return content_ ? content_->sizeHint() : QSize(); }

} // namespace Workspace
