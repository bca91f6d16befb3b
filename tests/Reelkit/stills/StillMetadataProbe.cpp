// A stand-in still tool for the metadata-module tests: converts IN as a
// frame-extract batch does (output beside it) and prints "ok OUTPUT" or
// "failed MESSAGE". Copied into a folder of its own, it looks for the
// module there first, as the real program does beside itself.
//   still_metadata_probe IN
#include <iostream>

#include "platform/Uuid.h"
#include "stills/engine/FrameExtractBatchRunner.h"
#include "stills/engine/FrameExtractImageProcessor.h"
#include "stills/engine/FrameExtractSettings.h"

using namespace reelkit;

int main(int argc, char** argv) {
    if (argc != 2) return 64;
    const std::filesystem::path input = argv[1];
    // As a batch lists a still whose size could not be read: the conversion
    // then says why.
    const auto size = FrameExtractImageProcessor::readPixelSize(input).value_or(PixelSize{});
    const auto result = FrameExtractBatchRunner::process({Uuid::random(), input, size}, FrameExtractSettings{});
    if (result.status == FrameExtractResult::Status::ok) {
        std::cout << "ok " << result.outputURL.value_or("").string() << "\n";
        return 0;
    }
    std::cout << "failed " << result.message << "\n";
    return 1;
}
