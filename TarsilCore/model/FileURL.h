#pragma once

#include <string_view>

namespace tarsil {

/// True for a "file:" URL that names an absolute local path: no host but
/// "localhost" ("file:///Users/me/logo.png", "file://localhost/tmp/x.png").
/// Set-ups travel between people, and the URLs they name are opened later by
/// the renderer and the preview; anything else (a remote host, another
/// scheme) is not followed.
bool isLocalFileURL(std::string_view url) noexcept;

} // namespace tarsil
