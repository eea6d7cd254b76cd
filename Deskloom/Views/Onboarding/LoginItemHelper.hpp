#pragma once

namespace Deskloom::LoginItemHelper {

// Registers the application to open at login, or removes the registration. A refusal of the system is logged as
// a warning and otherwise ignored: the choice is not worth stopping the caller for. Answers whether the
// registration now matches `enabled`.
bool setLaunchAtLogin(bool enabled);
bool isLaunchAtLoginEnabled();

} // namespace Deskloom::LoginItemHelper
