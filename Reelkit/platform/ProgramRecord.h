#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace reelkit {

/// Who a program file is, read from the file without running it: each build
/// of Reelkit carries one line of text in its program, made by the build
/// (identifier, version, build number and the configure-time build id), so
/// that the updater can check the program of a downloaded build itself
/// rather than trust the metadata file beside it.
namespace ProgramRecord {

struct Fields {
    std::string identifier;
    std::string version;
    std::string build;
    std::string buildId;
    friend bool operator==(const Fields&, const Fields&) = default;
};

/// The line as a program carries it: a marker that starts with the byte
/// 0x01, then " identifier=… version=… build=… build-id=…" and a line break.
/// Values hold no blanks or line breaks.
std::string line(const Fields& fields);

/// The first well-formed line in the file at `program` (one with an
/// identifier and a build); nothing when it has none or cannot be read.
std::optional<Fields> read(const std::filesystem::path& program);

} // namespace ProgramRecord

} // namespace reelkit
