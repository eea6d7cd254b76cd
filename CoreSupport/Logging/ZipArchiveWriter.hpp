#pragma once

#include "Platform/Foundation/Errors/Error.hpp"
#include "Platform/Foundation/Values/URL.hpp"

namespace CoreSupport::Logger {

// The zip writer's own account of why an archive could not be written.
class ZipArchiveError : public Foundation::Error {
public:
    using Foundation::Error::Error;
};

// Packs `folder` into a zip archive at `archive`, keeping the folder as the archive's top entry ("name/",
// "name/Logs/", "name/Logs/a.log", …). Files and folders keep their permissions and modification times;
// symbolic links are stored as links and never followed. Throws `ZipArchiveError`.
void writeZipArchive(const Foundation::URL& folder, const Foundation::URL& archive);

} // namespace CoreSupport::Logger
