#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace tarsil {

/// The error of the ASC FDL export; what() is the text the user reads.
class ASCFDLError : public std::runtime_error {
public:
    enum class Kind { invalidState, core, validation };

    /// A state the export cannot describe truthfully; the message itself.
    static ASCFDLError invalidState(std::string message);
    /// The FDL library failed; the message itself.
    static ASCFDLError core(std::string message);
    /// "ASC FDL validation failed: " and the messages joined with "; ".
    static ASCFDLError validation(std::vector<std::string> messages);

    Kind kind() const noexcept { return m_kind; }
    /// The validator's messages; empty for the other kinds.
    const std::vector<std::string>& messages() const noexcept { return m_messages; }

private:
    ASCFDLError(Kind kind, const std::string& description, std::vector<std::string> messages = {})
        : std::runtime_error(description), m_kind(kind), m_messages(std::move(messages)) {}

    Kind m_kind;
    std::vector<std::string> m_messages;
};

} // namespace tarsil
