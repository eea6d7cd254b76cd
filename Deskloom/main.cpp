#include "CoreSupport/Logging/Logger.hpp"
#include "CoreSupport/UserDefaultsDataSyncer.hpp"
#include "Platform/AppKit/Views/NSViewsPresenter.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Runtime.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/Viewer/SimulatorViewer.hpp"

#include <QApplication>
#include <QMetaObject>

#include <thread>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // The main actor's jobs run in Qt's event loop, on this thread.
    Concurrency::Runtime::setMainThread(std::this_thread::get_id());
    Concurrency::MainActor::shared().setDriver([] {
        QMetaObject::invokeMethod(
            qApp, [] { Concurrency::MainActor::shared().drain(); }, Qt::QueuedConnection);
    });
    AppKitViews::install();
    // The machine of the default world, drawn in the viewer: the only native window.
    Simulator::SimulatorViewer viewer(Simulator::Machine::current());
    viewer.show();
    CoreSupport::Logger::info("Deskloom: the simulated Mac is shown in its viewer; the application shell is not built yet.");
    int status = application.exec();
    // Values saved with a short delay are written before the process ends.
    CoreSupport::UserDefaultsDataSyncerBase::flushAllPendingSaves();
    CoreSupport::Logger::flush();
    return status;
}
