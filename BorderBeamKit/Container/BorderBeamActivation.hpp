#pragma once

#include "BorderBeamKit/BeamFade.hpp"

#include <functional>
#include <memory>

namespace BorderBeamKit {

// The container's fades as plain state: whether its layers exist (`mounted`) and the fade they draw with.
//
//   hidden      mounted false, target 0: created inactive, or after a fade-out completed
//   fading in   mounted true,  target 1: shown with `active` on, or `active` turned on
//   shown       mounted true,  target 1 reached: the fade-in completion calls `onActivate`
//   fading out  mounted true,  target 0: `active` turned off
//
// Every change starts from the value reached at that moment. The completions are delayed jobs on the main queue
// that look only at the target when they run, so a completion whose fade was replaced in the other direction does
// nothing. Lives on the main thread; the completions hold it weakly.
class BorderBeamActivation : public std::enable_shared_from_this<BorderBeamActivation> {
public:
    struct Callbacks {
        // A fade-in has completed.
        std::function<void()> onActivate;
        // A fade-out has completed and the layers were removed.
        std::function<void()> onDeactivate;
        // `mounted` or the fade changed: the owner redraws.
        std::function<void()> onChange;
    };

    // Starts resting (value 0) with `mounted` equal to `active`; the fade durations are "fadeInSeconds" and
    // "fadeOutSeconds" of the parameter set.
    static std::shared_ptr<BorderBeamActivation> make(bool active, double fadeInSeconds, double fadeOutSeconds,
                                                      Callbacks callbacks = {});

    bool mounted() const { return mounted_; }
    const BeamFade& fade() const { return fade_; }

    // The container came on screen: fades in when `active` is on.
    void appeared(bool active);
    // `active` changed to `active`.
    void setActive(bool active);
    // The completions, as the delayed jobs run them.
    void finishActivation();
    void finishDeactivation();

private:
    BorderBeamActivation(bool active, double fadeInSeconds, double fadeOutSeconds, Callbacks callbacks);
    void changed() const;

    bool mounted_;
    BeamFade fade_ = BeamFade::resting();
    double fadeInSeconds_;
    double fadeOutSeconds_;
    Callbacks callbacks_;
};

} // namespace BorderBeamKit
