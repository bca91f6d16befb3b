#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace reelkit::SyncThreadBody {

/// Runs `body` and gives what it threw, as its sentence, or nothing when it
/// returned. Every thread of a run does its work through this: an exception
/// that leaves a thread's body ends the whole program, every other slot's
/// copy with it, where one destination alone should end failed saying why.
template <typename Body>
std::optional<std::string> failure(Body&& body) {
    try {
        std::forward<Body>(body)();
        return std::nullopt;
    } catch (const std::exception& error) {
        // The library's own label says nothing to a user.
        std::string_view text = error.what();
        if (text.starts_with("filesystem error: ")) text.remove_prefix(18);
        return std::string(text);
    } catch (...) {
        return std::string("an error of unknown kind");
    }
}

} // namespace reelkit::SyncThreadBody
