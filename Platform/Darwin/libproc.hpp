#pragma once

#include <cstdint>

// The kernel's per-process information for the simulated Mac's processes.

inline constexpr int PROC_PIDTBSDINFO = 3;
inline constexpr int PROC_PIDPATHINFO_MAXSIZE = 4096;

// The BSD information record: 136 bytes.
struct proc_bsdinfo {
    std::uint32_t pbi_flags;
    std::uint32_t pbi_status;
    std::uint32_t pbi_xstatus;
    std::uint32_t pbi_pid;
    std::uint32_t pbi_ppid;
    std::uint32_t pbi_uid;
    std::uint32_t pbi_gid;
    std::uint32_t pbi_ruid;
    std::uint32_t pbi_rgid;
    std::uint32_t pbi_svuid;
    std::uint32_t pbi_svgid;
    std::uint32_t rfu_1;
    char pbi_comm[16];
    char pbi_name[32];
    std::uint32_t pbi_nfiles;
    std::uint32_t pbi_pgid;
    std::uint32_t pbi_pjobc;
    std::uint32_t e_tdev;
    std::uint32_t e_tpgid;
    std::int32_t pbi_nice;
    std::uint64_t pbi_start_tvsec;
    std::uint64_t pbi_start_tvusec;
};
static_assert(sizeof(proc_bsdinfo) == 136);
inline constexpr int PROC_PIDTBSDINFO_SIZE = static_cast<int>(sizeof(proc_bsdinfo));

// Writes the record for `flavor` PROC_PIDTBSDINFO and answers the bytes written; 0 (errno ESRCH) for no such
// process, 0 (errno EINVAL) for another flavor or a buffer that is too small.
int proc_pidinfo(int pid, int flavor, std::uint64_t arg, void* buffer, int bufferSize);
// Writes the executable's path with a terminating zero and answers its length; 0 when there is no such process.
int proc_pidpath(int pid, void* buffer, std::uint32_t bufferSize);
// Writes the pids of the direct children, as many as fit, and answers how many it wrote.
int proc_listchildpids(int pid, void* buffer, int bufferSize);
