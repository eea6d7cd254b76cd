#pragma once

#include "Workspace/Store/AppOpenNewWindowArgs.hpp"

#include "Platform/Foundation/Values/UUID.hpp"

#include <string>
#include <vector>

namespace Workspace {

// The rows of the window arguments editor: built once from a window's open arguments, then changed only by the
// user; every change writes the non-empty values back as typed.
class WorkspaceWindowArgumentRows {
public:
    struct Argument {
        Foundation::UUID id;
        std::string value;

        friend bool operator==(const Argument&, const Argument&) = default;
    };

    // The argument list of `openArgs`; one empty row when there is none and the editor is editable. Writes nothing.
    WorkspaceWindowArgumentRows(const AppOpenNewWindowArgs& openArgs, bool isEditable);

    const std::vector<Argument>& arguments() const { return arguments_; }
    bool isEditable() const { return isEditable_; }

    // Each returns whether the rows changed (and so must be committed). Read-only rows never change.
    bool addArgument();
    bool removeArgument(const Foundation::UUID& id);
    bool setValue(const Foundation::UUID& id, std::string value);

    // `openArgs` with `args` the non-empty values in row order and no `arg`; the rest unchanged.
    AppOpenNewWindowArgs committed(AppOpenNewWindowArgs openArgs) const;

private:
    std::vector<Argument> arguments_;
    bool isEditable_;
};

} // namespace Workspace
