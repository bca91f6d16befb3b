#include "sync/SyncPathText.h"

namespace reelkit {
namespace detail {

std::string_view trimmedPathText(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

bool isBlankPathText(std::string_view text) {
    return text.find_first_not_of(" \t") == std::string_view::npos;
}

std::string lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path == "/") return "/";
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string deletingLastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return "";
    if (slash == 0) return path.size() > 1 ? "/" : "";
    return std::string(path.substr(0, slash));
}

std::filesystem::path standardizedPath(std::string_view path) {
    auto clean = std::filesystem::path(path).lexically_normal();
    if (clean.has_relative_path() && !clean.has_filename()) clean = clean.parent_path();
    return clean;
}

} // namespace detail

} // namespace reelkit
