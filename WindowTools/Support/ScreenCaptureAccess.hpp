#pragma once

namespace WindowTools {

// Whether this process may capture the screen, as it was at the first read: asked once per process (safely
// against concurrent first reads) and kept, so a permission granted later shows after a restart.
bool hasScreenCaptureAccess();
// Tests: the next read asks again, as a restarted process would.
void resetScreenCaptureAccessForTesting();

} // namespace WindowTools
