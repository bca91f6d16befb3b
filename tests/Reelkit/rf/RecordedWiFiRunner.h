#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "rf/WiFiScanner.h"

namespace reelkit::test {

/// Answers each program with recorded output; counts what ran.
class RecordedWiFiRunner final : public WiFiCommandRunner {
public:
    std::map<std::string, std::filesystem::path> installed;
    std::map<std::string, Output> answers;  // argv joined by spaces, without the path
    std::vector<std::string> ran;

    std::optional<std::filesystem::path> locate(std::string_view program) const override {
        const auto found = installed.find(std::string(program));
        if (found == installed.end()) return std::nullopt;
        return found->second;
    }
    std::optional<Output> run(const std::vector<std::string>& argv) override {
        std::string key = std::filesystem::path(argv[0]).filename().string();
        for (std::size_t i = 1; i < argv.size(); ++i) key += " " + argv[i];
        ran.push_back(key);
        const auto found = answers.find(key);
        if (found == answers.end()) return Output{1, "", "unexpected command"};
        return found->second;
    }
};

} // namespace reelkit::test
