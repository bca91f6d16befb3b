#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace tarsil {

struct ProjectState;

/// Turns a frame-line state into the bytes of one file. Exporters are
/// immutable values configured by their constructor; `exportState` changes
/// neither the exporter nor the state, so any thread may use them.
class FrameLineExporter {
public:
    virtual ~FrameLineExporter() = default;

    /// Shown to the user (save panel title, menu entry).
    const std::string& displayName() const noexcept { return m_displayName; }
    /// Without the dot.
    const std::string& fileExtension() const noexcept { return m_fileExtension; }
    bool isVerifiedFormat() const noexcept { return m_isVerifiedFormat; }

    /// The whole file in memory (bytes, not necessarily text).
    /// @throws the exporter's own error when the state cannot be exported.
    virtual std::string exportState(const ProjectState& state) const = 0;

protected:
    FrameLineExporter(std::string displayName, std::string fileExtension, bool isVerifiedFormat)
        : m_displayName(std::move(displayName)), m_fileExtension(std::move(fileExtension)),
          m_isVerifiedFormat(isVerifiedFormat) {}
    FrameLineExporter(const FrameLineExporter&) = default;
    FrameLineExporter& operator=(const FrameLineExporter&) = default;

private:
    std::string m_displayName;
    std::string m_fileExtension;
    bool m_isVerifiedFormat;
};

/// The error of the frame-line file exporters; what() is the sentence the
/// user reads.
class ExportError : public std::runtime_error {
public:
    enum class Kind { invalidState, renderFailed };

    /// "Cannot export: " followed by `message` (lower case by convention).
    static ExportError invalidState(std::string message);
    /// "Rendering the image failed."
    static ExportError renderFailed();

    Kind kind() const noexcept { return m_kind; }
    /// The refusal's own text; empty for a failed rendering.
    const std::string& message() const noexcept { return m_message; }

private:
    ExportError(Kind kind, std::string message, const std::string& description)
        : std::runtime_error(description), m_kind(kind), m_message(std::move(message)) {}

    Kind m_kind;
    std::string m_message;
};

} // namespace tarsil
