#pragma once

// Whether this program may capture the screen (a setting of the simulated Mac); no prompt.
bool CGPreflightScreenCaptureAccess();
