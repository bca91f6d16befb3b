#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "export/FrameLineExporter.h"
#include "fdl/fdl.h"

namespace tarsil {

/// The FDL library's functions the exporter calls, as a table so that a test
/// can stand in for the library (another interface version, refusals).
struct FDLLibrary {
    decltype(&fdl_abi_version) abiVersion;
    decltype(&fdl_doc_create_with_header) docCreateWithHeader;
    decltype(&fdl_doc_add_framing_intent) docAddFramingIntent;
    decltype(&fdl_doc_add_context) docAddContext;
    decltype(&fdl_context_set_clip_id_json) contextSetClipIdJson;
    decltype(&fdl_context_add_canvas) contextAddCanvas;
    decltype(&fdl_canvas_set_photosite_dimensions) canvasSetPhotositeDimensions;
    decltype(&fdl_canvas_set_physical_dimensions) canvasSetPhysicalDimensions;
    decltype(&fdl_canvas_add_framing_decision) canvasAddFramingDecision;
    decltype(&fdl_framing_decision_set_protection) framingDecisionSetProtection;
    decltype(&fdl_doc_to_json) docToJson;
    decltype(&fdl_doc_parse_json) docParseJson;
    decltype(&fdl_doc_free) docFree;
    decltype(&fdl_free) free;
    decltype(&fdl_doc_validate) docValidate;
    decltype(&fdl_validation_result_error_count) validationResultErrorCount;
    decltype(&fdl_validation_result_error_at) validationResultErrorAt;
    decltype(&fdl_validation_result_free) validationResultFree;

    /// The linked library.
    static const FDLLibrary& linked();
};

/// Writes a state as a validated ASC Framing Decision List (FDL 2.0): one
/// canvas for the recording raster, one framing intent and decision per
/// enabled frame line, in canonical member order.
class ASCFDLExporter final : public FrameLineExporter {
public:
    ASCFDLExporter();
    /// `library` must outlive the exporter.
    explicit ASCFDLExporter(const FDLLibrary& library);

    /// The document's JSON text, indented by two blanks.
    /// @throws ASCFDLError: the plan's refusal, a library failure or the
    /// validator's messages; nothing is written then.
    std::string exportState(const ProjectState& state) const override;

    /// The validation messages of existing FDL data; empty when it is valid.
    /// @throws ASCFDLError (core) when the data cannot be read as a document.
    std::vector<std::string> validate(std::string_view data) const;

private:
    const FDLLibrary* m_library;

    std::vector<std::string> validationErrors(fdl_doc* doc) const;
};

} // namespace tarsil
