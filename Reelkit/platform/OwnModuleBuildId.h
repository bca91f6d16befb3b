#pragma once

// The build id of this build of Reelkit: made once when a build folder is
// configured (or given by the packager) and built into the program and into
// each of its modules, so that a module left over from another build is
// refused instead of called through a table that may no longer match. The id
// is read once the module is open, so its static constructors have run by
// then; the check keeps the program from calling into a table of another
// shape, not from loading the file.
// Defined only for the few sources that carry it (see the CMake files), so
// that the rest of the build does not change with it.

/// The symbol every module exports: `const char* reelkit_module_build_id()`.
#define REELKIT_MODULE_BUILD_ID_ENTRY "reelkit_module_build_id"

#ifdef REELKIT_BUILD_ID
/// Defines the exported build id inside a module's source.
#define REELKIT_DEFINE_MODULE_BUILD_ID                                                            \
    extern "C" __attribute__((visibility("default"))) const char* reelkit_module_build_id() {     \
        return REELKIT_BUILD_ID;                                                                  \
    }
#endif
