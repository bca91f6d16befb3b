// A still-metadata module from another build of Reelkit, for the loader's
// tests. Its entry ends the process: the loader must refuse the module by
// its build id (another one, or none at all as in a build from before build
// ids) without ever calling it, since a table of another build may have
// another shape.
#include <cstdlib>

#include "platform/StillMetadataModule.h"

extern "C" __attribute__((visibility("default"))) const ReelkitStillMetadataFunctions*
reelkit_still_metadata_functions() {
    std::abort();
}

#ifdef FOREIGN_BUILD_ID
extern "C" __attribute__((visibility("default"))) const char* reelkit_module_build_id() {
    return FOREIGN_BUILD_ID;
}
#endif
