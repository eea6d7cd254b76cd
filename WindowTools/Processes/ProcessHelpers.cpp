/*
 * Looks up start times, executables, applications and relatives of a process by pid. The
 * start-time and cached lookups first read the kernel's record afresh, and its start time tells
 * one launch from another under the same pid. The cached lookups build on each other: the bundle
 * identifier needs the executable URL as its key and asks for the running application only on a
 * miss. The family lookups walk parent or child pids and use no cache.
 */
#include "WindowTools/Processes/ProcessHelpers.hpp"

#include "Platform/Darwin/Signals.hpp"
#include "Platform/Darwin/libproc.hpp"
#include "Platform/Foundation/Formatting/TextOperations.hpp"
#include "WindowTools/Applications/ApplicationInfo.hpp"
#include "WindowTools/Processes/PIDApplicationCache.hpp"

#include <cerrno>
#include <set>

namespace WindowTools {

namespace {

// The kernel's record of the process, when it can be read in full.
std::optional<proc_bsdinfo> bsdInfo(std::int32_t pid) {
    proc_bsdinfo info{};
    // The call returns the number of bytes it filled, so a failure and a short record both fail
    // this one test.
    if (proc_pidinfo(pid, PROC_PIDTBSDINFO, 0, &info, PROC_PIDTBSDINFO_SIZE) != PROC_PIDTBSDINFO_SIZE) {
        return std::nullopt;
    }
    return info;
}

PIDProcessIdentity identityOf(std::int32_t pid, const proc_bsdinfo& info) {
    return PIDProcessIdentity{pid, info.pbi_start_tvsec, info.pbi_start_tvusec};
}

} // namespace

std::optional<ProcessStartTime> processStartTime(std::int32_t pid) {
    auto info = bsdInfo(pid);
    if (!info) {
        return std::nullopt;
    }
    return identityOf(pid, *info).startTime();
}

std::optional<PIDProcessIdentity> processIdentity(std::int32_t pid) {
    auto info = bsdInfo(pid);
    return info ? std::optional<PIDProcessIdentity>(identityOf(pid, *info)) : std::nullopt;
}

std::optional<Foundation::Date> processStartDate(std::int32_t pid) {
    auto start = processStartTime(pid);
    return start ? std::optional<Foundation::Date>(start->date()) : std::nullopt;
}

std::optional<double> processStartTimeInterval(std::int32_t pid) {
    auto start = processStartTime(pid);
    return start ? std::optional<double>(start->timeIntervalSince1970()) : std::nullopt;
}

std::optional<Foundation::URL> cachedExecutableURL(std::int32_t pid) {
    auto info = bsdInfo(pid);
    if (!info) {
        return std::nullopt;
    }
    auto identity = identityOf(pid, *info);
    auto cache = PIDApplicationCache::shared();
    // The key holds the start time as well as the pid, so a new launch under an old pid misses
    // here.
    if (auto hit = cache->executableURLCache.value(identity)) {
        return hit;
    }
    std::string buffer(PROC_PIDPATHINFO_MAXSIZE, '\0');
    if (proc_pidpath(pid, buffer.data(), PROC_PIDPATHINFO_MAXSIZE) < 1) {
        return std::nullopt;
    }
    // The pid may have gone to another process while the path was read.
    auto again = bsdInfo(pid);
    if (!again || identityOf(pid, *again) != identity) {
        return std::nullopt;
    }
    // The string still has its full zero-filled size; cutting at the first zero byte leaves just
    // the path.
    buffer.resize(buffer.find('\0'));
    auto path = Foundation::decodingUTF8(buffer);
    auto url = Foundation::URL::fileURLWithPath(path, false);
    cache->executableURLCache.setValue(url, identity);
    return url;
}

std::shared_ptr<NSRunningApplication> cachedRunningApplication(std::int32_t pid) {
    auto cache = PIDApplicationCache::shared();
    auto info = bsdInfo(pid);
    if (!info) {
        cache->runningApplicationCache.removeValue(pid);
        return nullptr;
    }
    auto identity = identityOf(pid, *info);
    // This cache is keyed by pid alone, so a hit counts only if the stored launch matches the
    // current one. Otherwise the entry is dropped and looked up again.
    if (auto entry = cache->runningApplicationCache.value(pid); entry && entry->identity == identity) {
        return entry->application;
    }
    cache->runningApplicationCache.removeValue(pid);
    auto application = NSRunningApplication::runningApplicationWithProcessIdentifier(pid);
    // A missing application is not cached, so the next call asks again.
    if (!application) {
        return nullptr;
    }
    cache->runningApplicationCache.setValue(PIDRunningApplicationCacheEntry{identity, application}, pid);
    return application;
}

std::optional<std::string> cachedBundleIdentifier(std::int32_t pid) {
    auto executable = cachedExecutableURL(pid);
    if (!executable) {
        return std::nullopt;
    }
    auto cache = PIDApplicationCache::shared();
    // A hit can itself hold no identifier. That is a remembered answer and is returned without
    // another lookup.
    if (auto hit = cache->pidBundleIdentifierCache.value(*executable)) {
        return *hit;
    }
    auto application = cachedRunningApplication(pid);
    if (!application) {
        return std::nullopt;
    }
    auto identifier = stableBundleIdentifier(*application);
    cache->pidBundleIdentifierCache.setValue(identifier, *executable);
    return identifier;
}

std::int32_t rootProcessID(std::int32_t pid) {
    std::int32_t current = pid;
    std::set<std::int32_t> visited;
    while (true) {
        // Parents are read one at a time while processes come and go, so the chain could loop;
        // meeting a pid twice ends the walk.
        if (!visited.insert(current).second) {
            return current;
        }
        auto info = bsdInfo(current);
        if (!info) {
            return current;
        }
        auto parent = static_cast<std::int32_t>(info->pbi_ppid);
        // With 500 a child of 400 and 400 a child of 1, the walk from 500 stops at 400.
        if (parent == 0 || parent == 1 || parent == current) {
            return current;
        }
        current = parent;
    }
}

std::vector<std::int32_t> childPIDs(std::int32_t pid) {
    int room = 8;
    while (true) {
        std::vector<int> buffer(static_cast<std::size_t>(room));
        int count = proc_listchildpids(pid, buffer.data(), room * static_cast<int>(sizeof(int)));
        if (count <= 0) {
            return {};
        }
        // A full buffer may have cut the list short, so only a count below the room is accepted. A
        // count of 8 with room for 8 leads to another try with room for 16.
        if (count < room) {
            return std::vector<std::int32_t>(buffer.begin(), buffer.begin() + count);
        }
        room *= 2;
    }
}

std::vector<std::int32_t> descendantPIDs(bool includeSelf, std::int32_t pid) {
    std::vector<std::int32_t> result;
    std::set<std::int32_t> seen;
    if (includeSelf) {
        result.push_back(pid);
        seen.insert(pid);
    }
    std::vector<std::int32_t> stack = childPIDs(pid);
    while (!stack.empty()) {
        auto next = stack.back();
        stack.pop_back();
        // A pid can turn up again if the process tree changes during the walk; skipping it keeps
        // the result free of duplicates and lets the loop end.
        if (!seen.insert(next).second) {
            continue;
        }
        result.push_back(next);
        auto children = childPIDs(next);
        // The stack is popped from the back. If 10 has children 20 and 30, and 30 has child 40,
        // the order after 10 is 30, 40, 20.
        stack.insert(stack.end(), children.begin(), children.end());
    }
    return result;
}

bool isProcessAlive(std::int32_t pid) {
    // For kill, zero and negative numbers address process groups rather than one process.
    if (pid <= 0) {
        return false;
    }
    // Signal 0 delivers nothing and only checks whether the process exists and may be signalled.
    // EPERM therefore still proves that it exists.
    if (Darwin::kill(pid, 0) == 0) {
        return true;
    }
    return errno == EPERM;
}

} // namespace WindowTools
