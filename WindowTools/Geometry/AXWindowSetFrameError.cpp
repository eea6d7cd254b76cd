/*
 * Composes the message from the reason, so a clamp includes the known size limits as text and an
 * unstable frame gets a fixed sentence, while the values themselves stay available to callers.
 */
#include "WindowTools/Geometry/AXWindowSetFrameError.hpp"

namespace WindowTools {

AXWindowSetFrameError::AXWindowSetFrameError(CGRect targetFrame, CGRect appliedFrame, WindowInstricSize instricSize,
                                             AXWindowSetFrameReason reason)
    : Foundation::Error(reason == AXWindowSetFrameReason::intrinsicClamp
                            ? "The window kept a size of its own: " + instricSize.description()
                            : std::string("The window's frame did not come to rest.")),
      targetFrame_(targetFrame), appliedFrame_(appliedFrame), instricSize_(instricSize), reason_(reason) {}

} // namespace WindowTools
