/*
 * Builds the export errors, with the user's sentence kept apart from the bare refusal text.
 */
#include "export/FrameLineExporter.h"

namespace tarsil {

ExportError ExportError::invalidState(std::string message) {
    // Composed before `message` is moved away.
    const std::string description = "Cannot export: " + message;
    return ExportError(Kind::invalidState, std::move(message), description);
}

ExportError ExportError::renderFailed() {
    return ExportError(Kind::renderFailed, {}, "Rendering the image failed.");
}

} // namespace tarsil
