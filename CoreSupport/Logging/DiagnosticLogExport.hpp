#pragma once

#include "CoreSupport/Logging/DiagnosticMetadata.hpp"
#include "CoreSupport/Logging/ExportError.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Values/URL.hpp"

namespace CoreSupport::Logger {

// Packs the log folder and a "metadata.json" into one zip archive at `destination` (a ".zip" file, in any
// case), replacing what was there once the new archive is complete. Fails with `ExportError` or the
// file-system error of a step. The archive is written off the caller's executor.
Concurrency::Task<void> exportDiagnostics(Foundation::URL destination);

// The blocking body of the export: stages "<app>-logs/Logs" and "<app>-logs/metadata.json" in a work folder
// of its own under the temporary folder, zips it into a file beside `destination`, then moves that file into
// place. The work folder and the partial archive are gone afterwards, whatever happened; a failure leaves the
// previous archive as it was.
void writeDiagnosticsArchive(const Foundation::URL& logsFolder, const DiagnosticMetadata& metadata,
                             const Foundation::URL& destination);

} // namespace CoreSupport::Logger
