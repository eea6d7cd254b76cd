/*
 * Holds the rows of an argument list while they are edited and turns them back into arguments.
 * Rows get fresh identifiers, which the editing calls use to find them. The three editing calls
 * report whether the rows changed, and `committed` then builds the arguments to store without
 * touching the rows.
 */
#include "Workspace/Preview/WorkspaceWindowArgumentRows.hpp"

namespace Workspace {

WorkspaceWindowArgumentRows::WorkspaceWindowArgumentRows(const AppOpenNewWindowArgs& openArgs, bool isEditable)
    : isEditable_(isEditable) {
    auto values = openArgs.argumentList();
    if (values.empty() && isEditable) {
        values.emplace_back();
    }
    for (auto& value : values) {
        arguments_.push_back({Foundation::UUID(), std::move(value)});
    }
}

bool WorkspaceWindowArgumentRows::addArgument() {
    if (!isEditable_) {
        return false;
    }
    arguments_.push_back({Foundation::UUID(), {}});
    return true;
}

bool WorkspaceWindowArgumentRows::removeArgument(const Foundation::UUID& id) {
    return isEditable_ && std::erase_if(arguments_, [&](const Argument& row) { return row.id == id; }) > 0;
}

// Setting the text a row already holds, or naming an unknown row, returns false, so neither leads
// to a commit.
bool WorkspaceWindowArgumentRows::setValue(const Foundation::UUID& id, std::string value) {
    if (!isEditable_) {
        return false;
    }
    for (auto& row : arguments_) {
        if (row.id == id && row.value != value) {
            row.value = std::move(value);
            return true;
        }
    }
    return false;
}

// Blank rows stay in the editor but are left out here: rows "a", "", "b" commit as "a", "b".
AppOpenNewWindowArgs WorkspaceWindowArgumentRows::committed(AppOpenNewWindowArgs openArgs) const {
    openArgs.arg.reset();
    openArgs.args.clear();
    for (const auto& row : arguments_) {
        if (!row.value.empty()) {
            openArgs.args.push_back(row.value);
        }
    }
    return openArgs;
}

} // namespace Workspace
