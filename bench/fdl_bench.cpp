// The FDL library's paths the frame-line export takes on every save: build a
// three-decision document, validate it and write it; and reading, validating
// and writing a published sample.
#include <string>

#include <benchmark/benchmark.h>

#include "fdl/fdl.h"

namespace {

// The numbers agree with one another, so change them together: 5184 x (1 - 0.088) is about 4728,
// the decision's width; (5184 - 4728) / 2 = 228 and (4320 - 3456) / 2 = 432 give its anchor, and
// (4320 - 3790) / 2 = 265 the protection's.
const char* const sample = R"({"uuid": "0E6D12BB-5D9A-461C-803E-5696E9CC8989",
 "version": {"major": 2, "minor": 0}, "fdl_creator": "ASC FDL Committee",
 "default_framing_intent": "FDLSMP03",
 "framing_intents": [{"label": "1.78-1 Framing", "id": "FDLSMP03",
   "aspect_ratio": {"width": 16, "height": 9}, "protection": 0.088}],
 "contexts": [{"label": "PanavisionDXL2", "context_creator": "ASC FDL Committee", "canvases": [
   {"label": "Open Gate RAW", "id": "20220310", "source_canvas_id": "20220310",
    "dimensions": {"width": 5184, "height": 4320},
    "effective_dimensions": {"width": 5184, "height": 4320}, "effective_anchor_point": {"x": 0, "y": 0},
    "photosite_dimensions": {"width": 5184, "height": 4320},
    "physical_dimensions": {"width": 25.92, "height": 21.6}, "anamorphic_squeeze": 1.3,
    "framing_decisions": [{"label": "1.78-1 Framing", "id": "20220310-FDLSMP03",
      "framing_intent_id": "FDLSMP03", "dimensions": {"width": 4728, "height": 3456},
      "anchor_point": {"x": 228, "y": 432}, "protection_dimensions": {"width": 5184, "height": 3790},
      "protection_anchor_point": {"x": 0, "y": 265}}]}]}],
 "canvas_templates": [{"label": "VFX Pull", "id": "VX220310",
   "target_dimensions": {"width": 4096, "height": 2304}, "target_anamorphic_squeeze": 1.0,
   "fit_source": "framing_decision.dimensions", "fit_method": "width",
   "alignment_method_vertical": "center", "alignment_method_horizontal": "center",
   "preserve_from_source_canvas": "canvas.dimensions", "round": {"even": "even", "mode": "up"}}]})";

// Shared tail of both benchmarks, run inside their timed loops. The caller keeps ownership of doc
// and frees it afterwards; the validation result and the JSON text are released here.
void validateAndWrite(fdl_doc* doc, benchmark::State& state) {
    fdl_validation_result* result = fdl_doc_validate(doc);
    // SkipWithError marks the run as failed but does not return, so the result is still freed and
    // the document still written.
    if (fdl_validation_result_error_count(result) != 0) state.SkipWithError("document not valid");
    fdl_validation_result_free(result);
    char* json = fdl_doc_to_json(doc, 2);
    benchmark::DoNotOptimize(json);
    fdl_free(json);
}

// Each iteration starts from a new document, so creating and freeing it count towards the time
// along with the building.
void BM_BuildValidateWrite(benchmark::State& state) {
    for (auto _ : state) {
        fdl_doc* doc = fdl_doc_create_with_header("4B1E2F3A-0000-4000-8000-000000000001", 2, 0,
                                                  "Quorvane", "A");
        const char* ids[] = {"A", "B", "C"};
        for (const char* id : ids) fdl_doc_add_framing_intent(doc, id, "Frame Line", 239, 100, 0.1);
        fdl_context* context = fdl_doc_add_context(doc, "Camera", "Quorvane");
        // 20 is the byte length of the JSON literal without its terminator; a longer or shorter
        // clip name needs a new count.
        fdl_context_set_clip_id_json(context, R"({"clip_name":"A001"})", 20);
        fdl_canvas* canvas = fdl_context_add_canvas(context, "CANVAS01", "Open Gate", "CANVAS01",
                                                    8192, 4320, 1.0);
        fdl_canvas_set_photosite_dimensions(canvas, 8192, 4320);
        fdl_canvas_set_physical_dimensions(canvas, 35.9, 18.9);
        const char* decisions[] = {"CANVAS01-A", "CANVAS01-B", "CANVAS01-C"};
        for (int i = 0; i < 3; ++i) {
            // Each decision's id joins the canvas id and the intent id, so decisions and ids must
            // stay in the same order. The anchor centres the frame: (8192 - 4096) / 2 = 2048 and
            // (4320 - 2160) / 2 = 1080.
            fdl_framing_decision* decision = fdl_canvas_add_framing_decision(
                canvas, decisions[i], "Frame Line", ids[i], 4096, 2160, 2048, 1080);
            // The protection follows from the intent's 0.1: 4096 / 0.9 is about 4551.1 and 2160 /
            // 0.9 = 2400, centred again by (4320 - 2400) / 2 = 960.
            fdl_framing_decision_set_protection(decision, 4551.1, 2400, 1820.4, 960);
        }
        validateAndWrite(doc, state);
        fdl_doc_free(doc);
    }
}
BENCHMARK(BM_BuildValidateWrite);

void BM_ReadValidateWriteSample(benchmark::State& state) {
    // Copied once before the loop, so neither the copy nor measuring the length is timed.
    const std::string text = sample;
    for (auto _ : state) {
        const fdl_parse_result_t parsed = fdl_doc_parse_json(text.data(), text.size());
        validateAndWrite(parsed.doc, state);
        fdl_doc_free(parsed.doc);
    }
}
BENCHMARK(BM_ReadValidateWriteSample);

} // namespace

BENCHMARK_MAIN();
