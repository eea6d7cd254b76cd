/*
 * Holds one content widget and keeps the beam's layer views in step with an activation object.
 * Both public constructors go through the private one, which makes the activation before the
 * content is set, because `setContent` ends in `updateLayerViews`, which reads it. Show events and
 * `setActive` drive the activation; its last callback leads back to `updateLayerViews`, which
 * builds, re-fades or deletes the views.
 */
#include "BorderBeamKit/Views/BorderBeam.hpp"

#include "Platform/SwiftUI/Views/Environment.hpp"

#include <QResizeEvent>
#include <QShowEvent>

namespace BorderBeamKit {

BorderBeam::BorderBeam(ContentFollows, BorderBeamParameters parameters, Callbacks callbacks, QWidget* parent)
    : QWidget(parent), parameters_(std::make_shared<BorderBeamParameters>(std::move(parameters))) {
    // Read through `parameters_`, because the constructor's argument has already been moved from
    // here.
    const auto& defaults = parameters_->spec->defaults;
    activation_ = BorderBeamActivation::make(parameters_->active, defaults.fadeInSeconds, defaults.fadeOutSeconds,
                                             {std::move(callbacks.onActivate), std::move(callbacks.onDeactivate),
                                              [this] { updateLayerViews(); }});
}

BorderBeam::BorderBeam(BorderBeamParameters parameters, Callbacks callbacks, const std::function<QWidget*()>& content,
                       QWidget* parent)
    : BorderBeam(ContentFollows{}, std::move(parameters), std::move(callbacks), parent) {
    // An empty function gives null content; the size hints then fall back to those of `QWidget`.
    setContent(content ? content() : nullptr);
}

BorderBeam::BorderBeam(BorderBeamParameters parameters, Callbacks callbacks, QWidget* content, QWidget* parent)
    : BorderBeam(ContentFollows{}, std::move(parameters), std::move(callbacks), parent) {
    setContent(content);
}

void BorderBeam::setContent(QWidget* content) {
    content_ = content;
    if (content) {
        // Reparenting hands ownership to the container and comes before the geometry, which is in
        // the container's coordinates.
        content->setParent(this);
        content->setGeometry(rect());
    }
    updateLayerViews();
}

void BorderBeam::setActive(bool active) {
    if (active == parameters_->active) {
        return;
    }
    // Stored before the activation is told, so a callback it makes from there, or a later show
    // event, reads the new value.
    parameters_->active = active;
    activation_->setActive(active);
}

std::string BorderBeam::resolvedThemeName() const {
    return parameters_->resolvedThemeName(SwiftUI::environment(*this).colorScheme);
}

QSize BorderBeam::sizeHint() const { return content_ ? content_->sizeHint() : QWidget::sizeHint(); }

QSize BorderBeam::minimumSizeHint() const {
    return content_ ? content_->minimumSizeHint() : QWidget::minimumSizeHint();
}

void BorderBeam::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as a window restored after being
    // minimised, and do not count as an appearance.
    if (!event->spontaneous()) {
        activation_->appeared(parameters_->active);
    }
}

void BorderBeam::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    for (QWidget* child : {content_.data(), static_cast<QWidget*>(behind_.data()), static_cast<QWidget*>(inFront_.data())}) {
        if (child) {
            child->setGeometry(rect());
        }
    }
}

void BorderBeam::placeLayerView(BeamLayersView* view) {
    view->setGeometry(rect());
    // Qt keeps a child added to an already visible parent hidden until it is shown explicitly.
    view->show();
}

void BorderBeam::updateLayerViews() {
    if (!activation_->mounted()) {
        // No layer view exists while unmounted: nothing asks for frames.
        delete behind_.data();
        // A `QPointer` clears itself when its widget is destroyed, so the next mounted call finds
        // null and builds new views. Deleting a null one does nothing.
        delete inFront_.data();
        return;
    }
    const auto& fade = activation_->fade();
    // `inFront_` marks the views as built, since every size sets it while `behind_` belongs to
    // `pulseOutside` alone. The size is therefore read once per mount.
    if (!inFront_) {
        switch (parameters_->size) {
        case BeamSize::line:
            inFront_ = new LineBeamLayersView(parameters_, fade, this);
            break;
        case BeamSize::pulseOutside:
            behind_ = new PulseBeamLayersView(parameters_, fade, PulseBeamPart::glow, this);
            inFront_ = new PulseBeamLayersView(parameters_, fade, PulseBeamPart::stroke, this);
            break;
        case BeamSize::pulseInner:
            inFront_ = new PulseBeamLayersView(parameters_, fade, PulseBeamPart::all, this);
            break;
        case BeamSize::sm:
        case BeamSize::md:
            inFront_ = new RotateBeamLayersView(parameters_, fade, this);
            break;
        }
        if (behind_) {
            behind_->lower();
            placeLayerView(behind_);
        }
        inFront_->raise();
        placeLayerView(inFront_);
    }
    // Runs for new and existing views alike, so a fade that turns round halfway reaches the views
    // already there.
    for (auto* view : {behind_.data(), inFront_.data()}) {
        if (view) {
            view->setFade(fade);
        }
    }
}

} // namespace BorderBeamKit
