#pragma once

#include <cstddef>

namespace Deskloom {

// What writes and template installs that an earlier run could not finish (it was killed or lost power mid-write)
// left in the application's folders: the temporaries of atomic writes in the defaults folder, the stash and ledger
// folder, the application's folder and its template folders, and the hidden folders of a template install. Only
// names of our own making go, only in those folders, and links are not followed.
struct DeskloomLeftoverFiles {
    // At launch, once this instance holds the single-instance claim and before anything of it writes. Returns how
    // many went.
    static std::size_t removeAtLaunch();
};

} // namespace Deskloom
