#include "Workspace/Processes/ChildOutputFiles.hpp"

#include "Platform/Foundation/Errors/CocoaError.hpp"
#include "Platform/Foundation/Files/FileFaults.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace Workspace::ChildOutputFiles {

Foundation::FileHandle create(const std::string& path) {
    int fd = Foundation::openFile(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw Foundation::CocoaError::fromErrno(errno, path, true);
    }
    return Foundation::FileHandle(fd);
}

std::optional<std::string> read(const std::string& path, std::size_t limit, bool& truncated) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string text;
    std::vector<char> buffer(65536);
    truncated = false;
    while (true) {
        auto count = ::read(fd, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (count == 0) {
            break;
        }
        text.append(buffer.data(), static_cast<std::size_t>(count));
        if (text.size() > limit) {
            text.resize(limit);
            truncated = true;
            break;
        }
    }
    ::close(fd);
    return text;
}

} // namespace Workspace::ChildOutputFiles
