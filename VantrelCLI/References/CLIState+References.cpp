/*
 * Resolves a single word by building a CLIReferenceIndex over this state for that one call and
 * returning a copy of the element found, so the result does not depend on the state's lifetime.
 */
#include "VantrelCLI/References/CLIReferenceIndex.hpp"
#include "VantrelCLI/Reply/CLIState.hpp"

namespace VantrelCLI {

CLIDisplay CLIState::display(std::string_view matching) const {
    return CLIReferenceIndex(*this).display(matching);
}

CLIDesktop CLIState::desktop(std::string_view matching, const std::optional<std::string>& display) const {
    return CLIReferenceIndex(*this).desktop(matching, display);
}

CLIWindow CLIState::window(std::string_view matching, const std::optional<std::string>& from,
                           const std::optional<std::string>& desktop) const {
    return CLIReferenceIndex(*this).window(matching, from, desktop);
}

} // namespace VantrelCLI
