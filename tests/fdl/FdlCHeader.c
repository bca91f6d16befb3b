/* Compiled as C: the public header must stay plain C. */
#include <string.h>

#include "fdl/fdl.h"

/* Returns 0 when each step worked. Failures gather in one flag instead of returning early, so the
   string, the result and the document are freed either way. The null test on json must come before
   strstr reads it. */
int fdl_c_header_smoke(void) {
    fdl_abi_version_t version = fdl_abi_version();
    fdl_doc* doc = fdl_doc_create_with_header("U", 2, 0, "C", NULL);
    fdl_context* context = fdl_doc_add_context(doc, "L", NULL);
    fdl_canvas* canvas = fdl_context_add_canvas(context, "C1", NULL, "C1", 4, 2, 1.0);
    fdl_validation_result* result;
    char* json;
    int failed = version.minor != 6 || !doc || !context || !canvas;
    json = fdl_doc_to_json(doc, 0);
    failed |= json == NULL || strstr(json, "\"C1\"") == NULL;
    fdl_free(json);
    result = fdl_doc_validate(doc);
    failed |= fdl_validation_result_error_count(result) != 0;
    fdl_validation_result_free(result);
    fdl_doc_free(doc);
    return failed;
}
