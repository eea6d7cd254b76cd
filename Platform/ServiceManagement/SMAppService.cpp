#include "Platform/ServiceManagement/SMAppService.hpp"

#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Simulator/Machine.hpp"

SMAppService SMAppService::mainApp() { return SMAppService(Foundation::Bundle::main().bundlePath()); }

void SMAppService::registerService() const {
    auto machine = Simulator::Machine::current();
    if (machine->takeLoginItemFailure()) {
        throw SMAppServiceError("The operation couldn't be completed. Operation not permitted");
    }
    machine->registerLoginItem(bundlePath_);
}

void SMAppService::unregisterService() const {
    auto machine = Simulator::Machine::current();
    if (machine->takeLoginItemFailure()) {
        throw SMAppServiceError("The operation couldn't be completed. Operation not permitted");
    }
    machine->unregisterLoginItem(bundlePath_);
}

SMAppService::Status SMAppService::status() const {
    return Simulator::Machine::current()->isLoginItem(bundlePath_) ? Status::enabled : Status::notRegistered;
}
