#include "Platform/Darwin/Signals.hpp"

#include "Platform/Simulator/Machine.hpp"

#include <cerrno>

namespace Darwin {

int kill(pid_t pid, int signal) {
    auto machine = Simulator::Machine::current();
    auto process = pid > 0 ? machine->process(pid) : std::nullopt;
    if (!process) {
        errno = ESRCH;
        return -1;
    }
    auto own = machine->process(machine->hostPID());
    std::uint32_t user = own ? own->uid : 501;
    if (process->uid != user && user != 0) {
        errno = EPERM;
        return -1;
    }
    if (signal == SIGKILL) {
        machine->killProcess(pid);
    } else if (signal == SIGTERM) {
        machine->requestTerminate(pid);
    }
    return 0;
}

} // namespace Darwin
