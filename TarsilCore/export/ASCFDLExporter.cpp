/*
 * Builds an ASC FDL document through a table of C library functions and returns it as JSON text.
 * exportState takes a finished plan from ASCFDLGeometryAdapter, checks the library's ABI version,
 * then adds intents, context, canvas and decisions in that order, as later calls need handles or
 * IDs from earlier ones. The document must pass validationErrors before it is serialized, and
 * validate runs the same check on existing data. Refusals by the library are thrown as
 * ASCFDLError, while DocumentOwner frees the document as the stack unwinds.
 */
#include "export/ASCFDLExporter.h"

#include <memory>

#include <nlohmann/json.hpp>

#include "export/ASCFDLError.h"
#include "export/ASCFDLGeometryAdapter.h"

namespace tarsil {

namespace {

// Every document the exporter opens is freed exactly once, on every path.
class DocumentOwner {
public:
    // Takes over the document, which may be null. The library table is held by reference and has
    // to outlive the owner.
    DocumentOwner(const FDLLibrary& library, fdl_doc* doc) : m_library(library), m_doc(doc) {}
    ~DocumentOwner() {
        if (m_doc) m_library.docFree(m_doc);
    }
    // A copy would free the same document a second time.
    DocumentOwner(const DocumentOwner&) = delete;
    DocumentOwner& operator=(const DocumentOwner&) = delete;

    fdl_doc* get() const noexcept { return m_doc; }

private:
    const FDLLibrary& m_library;
    fdl_doc* m_doc;
};

// Copies a string the library allocated and releases it.
std::string takeText(const FDLLibrary& library, char* text) {
    // A null text becomes an empty string and nothing is freed.
    if (!text) return {};
    std::string copy;
    // Copying can run out of memory; the library's text must be released even then, and by the
    // library's own free.
    try {
        copy = text;
    } catch (...) {
        library.free(text);
        throw;
    }
    library.free(text);
    return copy;
}

[[noreturn]] void coreFailure(std::string message) { throw ASCFDLError::core(std::move(message)); }

} // namespace

const FDLLibrary& FDLLibrary::linked() {
    // The entries are matched to the fields of FDLLibrary by position, so both lists must keep the
    // same order. The static table lasts until the program ends, which lets the default
    // constructor keep a pointer to it.
    static const FDLLibrary library{
        fdl_abi_version,
        fdl_doc_create_with_header,
        fdl_doc_add_framing_intent,
        fdl_doc_add_context,
        fdl_context_set_clip_id_json,
        fdl_context_add_canvas,
        fdl_canvas_set_photosite_dimensions,
        fdl_canvas_set_physical_dimensions,
        fdl_canvas_add_framing_decision,
        fdl_framing_decision_set_protection,
        fdl_doc_to_json,
        fdl_doc_parse_json,
        fdl_doc_free,
        fdl_free,
        fdl_doc_validate,
        fdl_validation_result_error_count,
        fdl_validation_result_error_at,
        fdl_validation_result_free,
    };
    return library;
}

ASCFDLExporter::ASCFDLExporter() : ASCFDLExporter(FDLLibrary::linked()) {}

ASCFDLExporter::ASCFDLExporter(const FDLLibrary& library)
    : FrameLineExporter("ASC Framing Decision List", "fdl", true), m_library(&library) {}

std::string ASCFDLExporter::exportState(const ProjectState& state) const {
    const FDLLibrary& lib = *m_library;
    // Comes first, so a state the plan refuses never reaches the library.
    const ASCFDLExportPlan plan = ASCFDLGeometryAdapter::makePlan(state);

    const fdl_abi_version_t version = lib.abiVersion();
    // Only 0.6.0 is accepted; even a patch step such as 0.6.1 is refused before any document is
    // created.
    if (version.major != 0 || version.minor != 6 || version.patch != 0)
        coreFailure("ASC FDL core ABI mismatch: " + std::to_string(version.major) + "." +
                    std::to_string(version.minor) + "." + std::to_string(version.patch) + ".");

    const DocumentOwner doc(lib, lib.docCreateWithHeader(plan.uuid.c_str(), 2, 0, plan.creator.c_str(),
                                                         plan.defaultIntentID.c_str()));
    if (!doc.get()) coreFailure("Could not create the ASC FDL document.");

    // Intents go in before the framing decisions that name them by intentID; both loops walk the
    // same list, so each decision finds its intent.
    for (const auto& decision : plan.decisions)
        if (!lib.docAddFramingIntent(doc.get(), decision.intentID.c_str(), decision.label.c_str(),
                                     decision.aspectWidth, decision.aspectHeight, decision.protection))
            coreFailure("Could not add framing intent " + decision.intentID + ".");

    fdl_context* context = lib.docAddContext(doc.get(), plan.contextLabel.c_str(), plan.creator.c_str());
    if (!context) coreFailure("Could not add the ASC FDL context.");

    // The clip entry hangs on the clip name: without one, a media file is not written either.
    if (!plan.clipName.empty()) {
        nlohmann::json clip = nlohmann::json::object();
        clip["clip_name"] = plan.clipName;
        if (!plan.mediaFile.empty()) clip["file"] = plan.mediaFile;
        // Compact, keys in sorted order; a writer error is passed on as it is.
        const std::string text = clip.dump();
        // Here a non-null result means failure. It is the message itself, and takeText releases it
        // after copying.
        if (char* message = lib.contextSetClipIdJson(context, text.data(), text.size()))
            coreFailure("Invalid ASC FDL clip metadata: " + takeText(lib, message));
    }

    fdl_canvas* canvas = lib.contextAddCanvas(context, plan.canvasID.c_str(), plan.canvasLabel.c_str(),
                                              plan.canvasID.c_str(), plan.canvasWidth,
                                              plan.canvasHeight, plan.squeeze);
    if (!canvas) coreFailure("Could not add the ASC FDL canvas.");
    lib.canvasSetPhotositeDimensions(canvas, plan.photositeWidth, plan.photositeHeight);
    lib.canvasSetPhysicalDimensions(canvas, plan.physicalWidth, plan.physicalHeight);

    for (const auto& decision : plan.decisions) {
        // Size comes before position in this call and in the protection call below, unlike the
        // usual x, y, width, height.
        fdl_framing_decision* added = lib.canvasAddFramingDecision(
            canvas, decision.decisionID.c_str(), decision.label.c_str(), decision.intentID.c_str(),
            decision.rect.width, decision.rect.height, decision.rect.x, decision.rect.y);
        if (!added) coreFailure("Could not add framing decision " + decision.decisionID + ".");
        if (const auto& protection = decision.protectionRect)
            lib.framingDecisionSetProtection(added, protection->width, protection->height,
                                             protection->x, protection->y);
    }

    // Any message stops the export, so JSON text is returned only for a document the validator had
    // no complaint about.
    if (auto messages = validationErrors(doc.get()); !messages.empty())
        throw ASCFDLError::validation(std::move(messages));

    char* json = lib.docToJson(doc.get(), 2);
    if (!json) coreFailure("Could not serialize the ASC FDL document.");
    return takeText(lib, json);
}

std::vector<std::string> ASCFDLExporter::validate(std::string_view data) const {
    const FDLLibrary& lib = *m_library;
    // Empty input is refused here because an empty view may carry a null pointer.
    if (data.empty()) coreFailure("ASC FDL data is empty.");
    const fdl_parse_result_t parsed = lib.docParseJson(data.data(), data.size());
    // Ownership is taken before the error is looked at, so a document returned together with an
    // error is freed as well.
    const DocumentOwner doc(lib, parsed.doc);
    if (parsed.error) coreFailure(takeText(lib, parsed.error));
    if (!doc.get()) coreFailure("ASC FDL parser returned no document.");
    return validationErrors(doc.get());
}

std::vector<std::string> ASCFDLExporter::validationErrors(fdl_doc* doc) const {
    const FDLLibrary& lib = *m_library;
    fdl_validation_result* result = lib.docValidate(doc);
    // Reported as a message, because an empty list would mean that the document is valid.
    if (!result) return {"Validator returned no result."};
    // Frees the result through the table's function, also when copying a message below throws.
    const std::unique_ptr<fdl_validation_result, decltype(lib.validationResultFree)> owner(
        result, lib.validationResultFree);
    std::vector<std::string> messages;
    const std::uint32_t count = lib.validationResultErrorCount(result);
    // The texts are copied into strings while the result still exists; it is released on return.
    for (std::uint32_t i = 0; i < count; ++i)
        if (const char* message = lib.validationResultErrorAt(result, i)) messages.emplace_back(message);
    return messages;
}

} // namespace tarsil
