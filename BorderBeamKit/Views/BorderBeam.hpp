#pragma once

#include "BorderBeamKit/Container/BorderBeamActivation.hpp"
#include "BorderBeamKit/Container/BorderBeamParameters.hpp"
#include "BorderBeamKit/Views/BeamLayersView.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

namespace BorderBeamKit {

// A container that draws its content unchanged and an animated band of light along the content's border. Its
// size chooses the layer set: the pulse set's glow behind the content for `pulseOutside`, and in front the line
// set (`line`), the pulse set's stroke (`pulseOutside`) or all of it (`pulseInner`), or the rotate set (`sm`,
// `md`). The layer views fill the container, ignore the mouse and exist only while `mounted`. Coming on screen
// with `active` on fades them in; `setActive` fades them in or out from the value reached (`BorderBeamActivation`).
// The colour scheme and reduce motion come from the environment at every frame, so an `auto_` theme follows the
// scheme. Main thread only.
class BorderBeam : public QWidget {
public:
    struct Callbacks {
        // A fade-in has completed.
        std::function<void()> onActivate;
        // A fade-out has completed and the layers were removed.
        std::function<void()> onDeactivate;
    };

    // The content built by `content`.
    BorderBeam(BorderBeamParameters parameters, Callbacks callbacks, const std::function<QWidget*()>& content,
               QWidget* parent = nullptr);
    // The content given (the container takes it).
    BorderBeam(BorderBeamParameters parameters, Callbacks callbacks, QWidget* content, QWidget* parent = nullptr);

    const BorderBeamParameters& parameters() const { return *parameters_; }
    QWidget* content() const { return content_; }

    // `active` changed: fades in or out. The same value again changes nothing.
    void setActive(bool active);

    bool mounted() const { return activation_->mounted(); }
    const BeamFade& fade() const { return activation_->fade(); }
    // "dark" or "light": the theme, `auto_` resolved by the environment's colour scheme now.
    std::string resolvedThemeName() const;

    // The layer views while mounted: behind the content (the glow of `pulseOutside`) and in front of it.
    BeamLayersView* behindView() const { return behind_; }
    BeamLayersView* inFrontView() const { return inFront_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct ContentFollows {};
    BorderBeam(ContentFollows, BorderBeamParameters parameters, Callbacks callbacks, QWidget* parent);
    void setContent(QWidget* content);
    void updateLayerViews();
    void placeLayerView(BeamLayersView* view);

    std::shared_ptr<BorderBeamParameters> parameters_;
    std::shared_ptr<BorderBeamActivation> activation_;
    QPointer<QWidget> content_;
    QPointer<BeamLayersView> behind_;
    QPointer<BeamLayersView> inFront_;
};

} // namespace BorderBeamKit
