/*
 * The FDL library: one ASC Framing Decision List document held in memory as
 * a JSON tree, built element by element, read from and written to canonical
 * JSON, and validated against the ASC FDL schemas and semantic rules.
 *
 * Conventions of the whole interface:
 * - Strings are NUL-terminated UTF-8, except clip identification text, which
 *   is passed as pointer and byte length.
 * - Every string the library returns is allocated with the C allocator and
 *   belongs to the caller, who releases it with fdl_free. Messages of a
 *   validation result belong to the result.
 * - Handles belong to their document: they stay valid until the document is
 *   freed and are never freed by the caller.
 * - NULL arguments give NULL, 0 or no effect; no exception leaves the
 *   interface.
 * - Each document has one lock, held by every call that reads or changes its
 *   tree; calls on different documents run in parallel. fdl_doc_free takes
 *   no lock: nothing else may run on that document then.
 */
#ifndef FDL_FDL_H
#define FDL_FDL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct fdl_doc fdl_doc;
typedef struct fdl_context fdl_context;
typedef struct fdl_canvas fdl_canvas;
typedef struct fdl_framing_intent fdl_framing_intent;
typedef struct fdl_framing_decision fdl_framing_decision;
typedef struct fdl_validation_result fdl_validation_result;

typedef struct fdl_abi_version_t {
    uint64_t major;
    uint64_t minor;
    uint64_t patch;
} fdl_abi_version_t;

/* Exactly one of the two is set: the document on success, else the reader's
 * message (release it with fdl_free). */
typedef struct fdl_parse_result_t {
    fdl_doc* doc;
    char* error;
} fdl_parse_result_t;

/* The version of this interface: 0.6.0. */
fdl_abi_version_t fdl_abi_version(void);

/* A new document: "uuid", "version" {major, minor}, "fdl_creator",
 * ["default_framing_intent"] and empty "framing_intents", "contexts" and
 * "canvas_templates". NULL when uuid or fdl_creator is NULL. */
fdl_doc* fdl_doc_create_with_header(const char* uuid, int version_major, int version_minor,
                                    const char* fdl_creator, const char* default_framing_intent);

/* Appends to root "framing_intents". label may be NULL. */
fdl_framing_intent* fdl_doc_add_framing_intent(fdl_doc* doc, const char* id, const char* label,
                                               int64_t aspect_width, int64_t aspect_height,
                                               double protection);

/* Appends to root "contexts". label and context_creator may be NULL. */
fdl_context* fdl_doc_add_context(fdl_doc* doc, const char* label, const char* context_creator);

/* Appends to the context's "canvases". label may be NULL. */
fdl_canvas* fdl_context_add_canvas(fdl_context* context, const char* id, const char* label,
                                   const char* source_canvas_id, int64_t width, int64_t height,
                                   double anamorphic_squeeze);

void fdl_canvas_set_photosite_dimensions(fdl_canvas* canvas, int64_t width, int64_t height);
void fdl_canvas_set_physical_dimensions(fdl_canvas* canvas, double width, double height);

/* Appends to the canvas's "framing_decisions". label may be NULL. */
fdl_framing_decision* fdl_canvas_add_framing_decision(fdl_canvas* canvas, const char* id,
                                                      const char* label,
                                                      const char* framing_intent_id, double width,
                                                      double height, double anchor_x,
                                                      double anchor_y);

/* Sets "protection_dimensions", then "protection_anchor_point". */
void fdl_framing_decision_set_protection(fdl_framing_decision* decision, double width,
                                         double height, double anchor_x, double anchor_y);

/* NULL when the text is acceptable clip identification, else a message. */
char* fdl_clip_id_validate_json(const char* json_str, size_t length);

/* Checks the text, then stores it as the context's "clip_id". NULL when
 * stored, else a message. */
char* fdl_context_set_clip_id_json(fdl_context* context, const char* json_str, size_t length);

/* Reads exactly len bytes (no terminating NUL needed). */
fdl_parse_result_t fdl_doc_parse_json(const char* json, size_t len);

/* Canonical JSON: no null members, known members in schema order. Compact
 * when indent < 1, else indent spaces per level. NULL when doc is NULL or the
 * tree cannot be written. */
char* fdl_doc_to_json(fdl_doc* doc, int indent);

void fdl_doc_free(fdl_doc* doc);
void fdl_free(void* p);

/* Schema validation against the document's own FDL version, then the
 * semantic checks. An empty result for a NULL document; NULL only when the
 * result cannot be allocated. */
fdl_validation_result* fdl_doc_validate(fdl_doc* doc);
uint32_t fdl_validation_result_error_count(const fdl_validation_result* result);
/* The message at index, owned by the result; NULL beyond the count. */
const char* fdl_validation_result_error_at(const fdl_validation_result* result, uint32_t index);
void fdl_validation_result_free(fdl_validation_result* result);

#ifdef __cplusplus
}
#endif

#endif /* FDL_FDL_H */
