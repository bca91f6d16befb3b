/*
 * Builds the FDL export's errors through named factories, each of which fixes the kind and the
 * text that what() returns.
 */
#include "export/ASCFDLError.h"

namespace tarsil {

ASCFDLError ASCFDLError::invalidState(std::string message) {
    return ASCFDLError(Kind::invalidState, message);
}

ASCFDLError ASCFDLError::core(std::string message) { return ASCFDLError(Kind::core, message); }

ASCFDLError ASCFDLError::validation(std::vector<std::string> messages) {
    std::string description = "ASC FDL validation failed: ";
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (i > 0) description += "; ";
        description += messages[i];
    }
    // The list is moved only now, after the loop has copied its texts into the description.
    return ASCFDLError(Kind::validation, description, std::move(messages));
}

} // namespace tarsil
