#pragma once

#include <string>

namespace reelkit {

/// A shared library opened while the program runs, for what only some
/// pages need: its functions are taken by name, and the first thing that
/// went wrong is kept for the message. It stays open for the life of the
/// process, since the functions taken from it stay in use.
class SharedLibrary {
public:
    /// Opens `file` (a soname such as "libtiff.so.6", or a path), its
    /// symbols kept to itself.
    explicit SharedLibrary(const std::string& file);

    /// Sets `function` to the library's function `name`, or to null.
    template <class Function> void bind(Function& function, const char* name) {
        function = reinterpret_cast<Function>(symbol(name));
    }

    /// Whether the library opened and had every function asked for.
    bool ok() const noexcept { return m_error.empty(); }
    /// Why not: the loader's reason, or "it has no NAME".
    const std::string& error() const noexcept { return m_error; }

private:
    void* symbol(const char* name);
    void* m_handle = nullptr;
    std::string m_error;
};

} // namespace reelkit
