#pragma once

#include <QWidget>

namespace Utils {

// Puts `background` behind `host`'s content, at the host's size for as long as both live; it takes no clicks.
void placeViewBehind(QWidget* host, QWidget* background);

} // namespace Utils
