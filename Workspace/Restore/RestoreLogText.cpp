#include "Workspace/Restore/RestoreLogText.hpp"

#include "Platform/Concurrency/CancellationError.hpp"
#include "Workspace/Restore/WorkspaceRestoreError.hpp"

namespace Workspace::RestoreLogText {

std::string text(const std::vector<std::string>& values) {
    std::string result = "[";
    for (std::size_t index = 0; index < values.size(); ++index) {
        result += (index == 0 ? "\"" : ", \"") + values[index] + "\"";
    }
    return result + "]";
}

std::string errorText(const std::exception_ptr& error) {
    if (!error) {
        return "nil";
    }
    try {
        std::rethrow_exception(error);
    } catch (const WorkspaceRestoreError& restoreError) {
        return restoreError.description();
    } catch (const std::exception& other) {
        return other.what();
    } catch (...) {
        return "unknown error";
    }
}

bool isCancellation(const std::exception_ptr& error) {
    if (!error) {
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const Concurrency::CancellationError&) {
        return true;
    } catch (const WorkspaceRestoreError& restoreError) {
        return restoreError.as<WorkspaceRestoreError::Cancelled>() != nullptr;
    } catch (...) {
        return false;
    }
}

} // namespace Workspace::RestoreLogText
