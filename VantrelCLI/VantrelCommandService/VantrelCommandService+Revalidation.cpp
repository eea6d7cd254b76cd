/*
 * Resolves an admitted command again on a newer state, because what its identifiers stand for may
 * have changed in the queue. The display is compared before that resolution and the desktop after
 * it, both by `nativeId` against the state or desktop kept in the admission.
 */
#include "VantrelCLI/VantrelCommandService/VantrelCommandService.hpp"

#include "VantrelCLI/Model/WireCoding.hpp"

#include <algorithm>

namespace VantrelCLI {
namespace {

const CLIDisplay* displayWithId(const CLIState& state, const std::string& id) {
    auto found = std::find_if(state.displays.begin(), state.displays.end(),
                              [&](const CLIDisplay& display) { return canonicallyEqual(display.id, id); });
    return found == state.displays.end() ? nullptr : &*found;
}

} // namespace

CLIResolvedCommand VantrelCommandService::revalidate(const Admission& admission, const CLIState& state) {
    return revalidate(admission, state, nullptr);
}

CLIResolvedCommand VantrelCommandService::revalidate(const Admission& admission, CLIState&& state) {
    return revalidate(admission, state, &state);
}

CLIResolvedCommand VantrelCommandService::revalidate(const Admission& admission, const CLIState& state,
                                                     CLIState* kept) {
    const CLIResolvedCommand& admitted = admission.command;
    const CLIArguments& arguments = admitted.request.arguments;
    if (arguments.display) {
        // A display name now given to another display (or to none) would move the command elsewhere.
        if (const auto* before = displayWithId(admitted.state, *arguments.display)) {
            const auto* now = displayWithId(state, *arguments.display);
            if (now == nullptr || !canonicallyEqual(now->nativeId, before->nativeId)) {
                throw CLIError("stale_reference", "The display name changed while the command was queued.",
                               *arguments.display);
            }
        }
    }
    // Has to follow the display check: with `kept` given, this moves the state away, and `state`
    // must not be read afterwards.
    auto command = resolve(admitted.request, state, kept);
    // Compares only a desktop written in the request. One merely derived from a window may differ,
    // so a window that changed desktop does not fail here.
    if (arguments.desktop && admitted.desktop) {
        if (!command.desktop || !canonicallyEqual(command.desktop->nativeId, admitted.desktop->nativeId)) {
            throw CLIError("stale_reference", "The desktop order changed while the command was queued.",
                           admitted.desktop->id);
        }
    }
    return command;
}

} // namespace VantrelCLI
