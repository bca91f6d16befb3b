#include "stills/StillExtensions.h"

namespace reelkit {

const std::set<std::string>& StillExtensions::supported() {
    static const std::set<std::string> extensions{"jpg",  "jpeg", "png", "tif",
                                                  "tiff", "heic", "heif"};
    return extensions;
}

const std::set<std::string>& StillExtensions::knownUnsupported() {
    static const std::set<std::string> extensions{"dpx", "exr"};
    return extensions;
}

} // namespace reelkit
