/*
 * Turns a response into the text the command prints, either JSON or a form for reading. In the
 * readable form the first part found present decides the output: an error, then one of the lists
 * as a table, then a change summary, an operation or the state. The helpers flatten each kind of
 * record into cells or sentences, and `table` does the cleaning and alignment of cells. A response
 * that matches none of these is written as JSON.
 */
#include "VantrelCLI/Output/VantrelCommandOutput.hpp"

#include "VantrelCLI/Model/TextLists.hpp"
#include "VantrelCLI/Reply/CLIJSON.hpp"

namespace VantrelCLI::VantrelCommandOutput {
namespace {

std::string unknownIfAbsent(const std::optional<std::string>& text) {
    return text.value_or("unknown");
}

std::string windowsTable(const std::vector<CLIWindow>& windows) {
    std::vector<std::vector<std::string>> rows;
    rows.reserve(windows.size());
    for (const auto& window : windows) {
        // The cells must follow the order of the headers below, because `table` pairs them by
        // position alone.
        rows.push_back({window.id, window.appName, window.title, unknownIfAbsent(window.displayId),
                        joined(window.desktopIds, ","), std::string(rawValue(window.placement))});
    }
    return table({"ID", "APP", "TITLE", "DISPLAY", "DESKTOP", "PLACEMENT"}, rows);
}

std::string displaysTable(const std::vector<CLIDisplay>& displays) {
    std::vector<std::vector<std::string>> rows;
    rows.reserve(displays.size());
    for (const auto& display : displays) {
        rows.push_back({display.id, display.name, unknownIfAbsent(display.activeDesktopId)});
    }
    return table({"ID", "NAME", "DESKTOP"}, rows);
}

std::string desktopsTable(const std::vector<CLIDesktop>& desktops) {
    std::vector<std::vector<std::string>> rows;
    rows.reserve(desktops.size());
    for (const auto& desktop : desktops) {
        rows.push_back({desktop.id, "Desktop " + std::to_string(desktop.index), desktop.displayId,
                        desktop.active ? "active" : "inactive"});
    }
    return table({"ID", "NAME", "DISPLAY", "STATUS"}, rows);
}

std::string groupsTable(const std::vector<CLIGroup>& groups) {
    std::vector<std::vector<std::string>> rows;
    rows.reserve(groups.size());
    for (const auto& group : groups) {
        rows.push_back({group.id, group.desktopId, joined(group.windowIds, ",")});
    }
    return table({"ID", "DESKTOP", "WINDOWS"}, rows);
}

std::string mutationSummary(const CLIResponse& response, const CLIMutationResult& result) {
    // Only a `changed` that equals true reads as "Applied"; anything else reads as "Completed".
    std::string text = response.changed == true ? "Applied" : "Completed";
    if (result.groupId) {
        text += " group " + *result.groupId;
    }
    // With group "g1" and two affected windows, an applied change starts "Applied group g1.
    // Affected windows: 2." The count is that of the listed ids, so an empty list gives 0.
    text += ". Affected windows: " + std::to_string(result.affectedWindowIds.size()) +
            ". Request: " + response.requestId.uuidString() + ".";
    return text;
}

std::string stateSummary(const CLIState& state) {
    auto flag = [](bool value) { return std::string(value ? "true" : "false"); };
    // These values are joined as they are, without the cleaning table cells get, so a line break
    // inside one would show up in the output.
    return "Vantrel " + state.appVersion + "\nMode: " + std::string(rawValue(state.mode)) +
           "\nReady: " + flag(state.ready) + "\nBusy: " + flag(state.busy) +
           "\nLayout paused: " + flag(state.layoutPaused) +
           "\nWindows: " + std::to_string(state.windowCount) + "\nRevision: " + state.revision;
}

} // namespace

std::string render(const CLIResponse& response, bool json) {
    if (json) {
        // A streamed event stays on one line.
        return CLIJSON::encoder(!response.event.has_value()).encodeToString(response);
    }
    // Checked before any content, so a response that carries both an error and data shows only the
    // error.
    if (response.error) {
        return response.error->code() + ": " + response.error->message();
    }
    // Presence is tested, not size: a list that is present but empty still prints its header line.
    if (response.windows) {
        return windowsTable(*response.windows);
    }
    if (response.displays) {
        return displaysTable(*response.displays);
    }
    if (response.desktops) {
        return desktopsTable(*response.desktops);
    }
    if (response.groups) {
        return groupsTable(*response.groups);
    }
    if (response.result) {
        return mutationSummary(response, *response.result);
    }
    if (response.operation) {
        // A tab separates the id from the status, with no header and no padding.
        return response.operation->id.uuidString() + "\t" + response.operation->status;
    }
    // A state that comes with commands is not summarized, since the summary has no place for the
    // commands; it goes on to the JSON below, which is given the whole response.
    if (response.state && !response.commands) {
        return stateSummary(*response.state);
    }
    return CLIJSON::encoder(true).encodeToString(response);
}

} // namespace VantrelCLI::VantrelCommandOutput
