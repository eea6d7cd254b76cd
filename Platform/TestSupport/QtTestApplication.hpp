#pragma once

#include <QApplication>
#include <QtGlobal>

namespace TestSupport {

// The one application object widget tests need. Made on first use and never destroyed: Qt's own statics go
// away at exit in an order that does not allow it.
inline QApplication& qtApplication() {
    static int argc = 1;
    static char name[] = "DeskloomTests";
    static char* argv[] = {name, nullptr};
    static auto* application = [] {
        // Tests never have a display.
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *application;
}

} // namespace TestSupport
