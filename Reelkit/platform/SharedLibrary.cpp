/*
 * Opens a library with dlopen and looks up its functions by name, keeping the first failure as
 * text.
 */
#include "platform/SharedLibrary.h"

#include <dlfcn.h>

namespace reelkit {

// RTLD_NOW makes unresolved functions fail here, not at a later call.
SharedLibrary::SharedLibrary(const std::string& file)
    : m_handle(::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (m_handle) return;
    const char* reason = ::dlerror();
    m_error = reason ? reason : file + " was not found";
}

void* SharedLibrary::symbol(const char* name) {
    if (!m_handle) return nullptr;
    void* found = ::dlsym(m_handle, name);
    if (!found && m_error.empty()) m_error = std::string("it has no ") + name;
    return found;
}

} // namespace reelkit
