#include "Platform/Darwin/libproc.hpp"

#include "Platform/Simulator/Machine.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

int proc_pidinfo(int pid, int flavor, std::uint64_t, void* buffer, int bufferSize) {
    if (flavor != PROC_PIDTBSDINFO || buffer == nullptr || bufferSize < PROC_PIDTBSDINFO_SIZE) {
        errno = EINVAL;
        return 0;
    }
    auto process = Simulator::Machine::current()->process(pid);
    if (!process) {
        errno = ESRCH;
        return 0;
    }
    proc_bsdinfo info{};
    info.pbi_pid = static_cast<std::uint32_t>(process->pid);
    info.pbi_ppid = static_cast<std::uint32_t>(process->parent);
    info.pbi_uid = process->uid;
    info.pbi_ruid = process->uid;
    info.pbi_svuid = process->uid;
    info.pbi_status = 2;
    std::strncpy(info.pbi_comm, process->name.c_str(), sizeof(info.pbi_comm) - 1);
    std::strncpy(info.pbi_name, process->localizedName.value_or(process->name).c_str(), sizeof(info.pbi_name) - 1);
    info.pbi_pgid = static_cast<std::uint32_t>(process->pid);
    info.pbi_start_tvsec = static_cast<std::uint64_t>(process->startTime / 1'000'000);
    info.pbi_start_tvusec = static_cast<std::uint64_t>(process->startTime % 1'000'000);
    std::memcpy(buffer, &info, sizeof(info));
    return PROC_PIDTBSDINFO_SIZE;
}

int proc_pidpath(int pid, void* buffer, std::uint32_t bufferSize) {
    auto process = Simulator::Machine::current()->process(pid);
    if (!process || buffer == nullptr || process->executablePath.empty()) {
        errno = ESRCH;
        return 0;
    }
    if (process->executablePath.size() + 1 > bufferSize) {
        errno = ENOMEM;
        return 0;
    }
    std::memcpy(buffer, process->executablePath.c_str(), process->executablePath.size() + 1);
    return static_cast<int>(process->executablePath.size());
}

int proc_listchildpids(int pid, void* buffer, int bufferSize) {
    auto children = Simulator::Machine::current()->childPIDs(pid);
    if (buffer == nullptr || bufferSize <= 0) {
        return static_cast<int>(children.size());
    }
    int room = bufferSize / static_cast<int>(sizeof(int));
    int count = std::min(room, static_cast<int>(children.size()));
    auto* pids = static_cast<int*>(buffer);
    for (int i = 0; i < count; ++i) {
        pids[i] = children[static_cast<std::size_t>(i)];
    }
    return count;
}
