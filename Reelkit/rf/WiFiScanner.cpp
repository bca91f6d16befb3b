#include "rf/WiFiScanner.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include <fmt/format.h>

#include "platform/ChildProcess.h"
#include "platform/TextFormat.h"
#include "platform/UTF8Text.h"
#include "rf/FreqCheckEngine.h"

namespace reelkit {

namespace detail {

std::vector<std::string_view> wifiLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string_view trimmedBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n')) text.remove_suffix(1);
    return text;
}

// nmcli's terse fields: ':' separates, "\:" and "\\" are literal.
std::vector<std::string> nmcliFields(std::string_view line) {
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\\' && i + 1 < line.size()) {
            fields.back() += line[++i];
        } else if (c == ':') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// iw writes every byte it will not print as "\xHH" (the backslash itself,
// edge spaces and every byte of a UTF-8 sequence included).
std::string iwSSIDBytes(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            const int high = hexDigit(text[i + 2]);
            const int low = hexDigit(text[i + 3]);
            if (high >= 0 && low >= 0) {
                bytes += static_cast<char>(high * 16 + low);
                i += 3;
                continue;
            }
        }
        bytes += text[i];
    }
    return bytes;
}

std::optional<double> leadingNumber(std::string_view text) {
    text = trimmedBlanks(text);
    const auto end = text.find(' ');
    return parseWholeDoubleC(text.substr(0, end));
}

// NetworkManager maps dBm to quality as 100 − (|clamp(dBm, −100, −40) + 40| × 100 / 60);
// this is its inverse, rounded to whole dBm.
double qualityToDBm(double quality) { return std::round(-100.0 + 0.6 * std::clamp(quality, 0.0, 100.0)); }

bool isHidden(const std::string& ssid) {
    return std::all_of(ssid.begin(), ssid.end(), [](char c) { return c == '\0'; });
}

WiFiScanOutcome failedWith(std::string text) { return {{}, WiFiScanStatus::failed(std::move(text))}; }

std::string errorTextOf(const WiFiCommandRunner::Output& output, std::string_view program) {
    std::string text(trimmedBlanks(output.standardError));
    if (text.empty()) text = fmt::format("{} exited with status {}", program, output.exitStatus);
    return validUTF8(text);
}

} // namespace detail

std::optional<std::filesystem::path> SystemWiFiCommandRunner::locate(std::string_view program) const {
    // Only the system's own folders: a program of that name planted earlier
    // in someone's PATH is never run.
    for (const char* folder : {"/usr/bin", "/usr/sbin", "/bin", "/sbin"}) {
        std::filesystem::path candidate = std::filesystem::path(folder) / program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

std::optional<WiFiCommandRunner::Output> SystemWiFiCommandRunner::run(const std::vector<std::string>& argv) {
    if (argv.empty()) return std::nullopt;
    ChildSpec spec;
    spec.executable = argv.front();
    spec.arguments.assign(argv.begin() + 1, argv.end());
    spec.environment = ChildSpec::environmentWith({{"LC_ALL", "C.UTF-8"}});
    ChildRunLimits limits;
    limits.timeout = std::chrono::seconds(30);
    limits.maxCapturedBytes = 4u << 20;
    try {
        const ChildRunResult result = runChild(spec, limits);
        Output output;
        output.exitStatus = result.exit.kind == ProcessExit::Kind::exited ? result.exit.value : 128 + result.exit.value;
        output.standardOutput = result.standardOutput;
        output.standardError = result.timedOut ? std::string("timed out") : result.standardError;
        if (result.timedOut && output.exitStatus == 0) output.exitStatus = 124;
        return output;
    } catch (const ChildProcessError&) {
        return std::nullopt;
    }
}

namespace WiFiScanner {

std::vector<Sighting> parseNmcliList(std::string_view output) {
    std::vector<Sighting> sightings;
    for (std::string_view line : detail::wifiLines(output)) {
        if (line.empty()) continue;
        const auto fields = detail::nmcliFields(line);
        if (fields.size() != 4) continue;
        const auto frequency = detail::leadingNumber(fields[2]);
        const auto quality = parseWholeDoubleC(detail::trimmedBlanks(fields[3]));
        if (!frequency || !quality) continue;
        sightings.push_back({validUTF8(fields[0]), *frequency, detail::qualityToDBm(*quality)});
    }
    return sightings;
}

std::vector<Sighting> parseIwScanDump(std::string_view output) {
    std::vector<Sighting> sightings;
    struct Block {
        std::optional<std::string> ssid;
        std::optional<double> frequency;
        std::optional<double> signal;
    };
    std::optional<Block> block;
    const auto flush = [&] {
        if (block && block->frequency && block->signal) {
            sightings.push_back({validUTF8(block->ssid.value_or("")), *block->frequency, *block->signal});
        }
        block.reset();
    };
    for (std::string_view line : detail::wifiLines(output)) {
        if (line.starts_with("BSS ")) {
            flush();
            block = Block{};
            continue;
        }
        // Fields of the BSS itself sit one tab in; deeper lines belong to
        // information elements (a mesh id or a neighbour report may say SSID too).
        if (!block || !line.starts_with('\t') || line.starts_with("\t\t")) continue;
        const std::string_view field = line.substr(1);
        if (field.starts_with("freq:")) {
            if (auto value = detail::leadingNumber(field.substr(5))) block->frequency = *value;
        } else if (field.starts_with("signal:")) {
            if (auto value = detail::leadingNumber(field.substr(7))) block->signal = *value;
        } else if (field.starts_with("SSID:") && !block->ssid) {
            std::string_view raw = field.substr(5);
            if (raw.starts_with(' ')) raw.remove_prefix(1);
            block->ssid = detail::iwSSIDBytes(raw);
        }
    }
    flush();
    return sightings;
}

std::vector<std::string> parseIwInterfaces(std::string_view output) {
    std::vector<std::string> names;
    for (std::string_view line : detail::wifiLines(output)) {
        const std::string_view field = detail::trimmedBlanks(line);
        if (!field.starts_with("Interface ")) continue;
        const std::string_view name = detail::trimmedBlanks(field.substr(10));
        if (!name.empty()) names.emplace_back(name);
    }
    return names;
}

std::vector<std::string> parseNmcliWiFiDevices(std::string_view output) {
    std::vector<std::string> names;
    for (std::string_view line : detail::wifiLines(output)) {
        const auto fields = detail::nmcliFields(line);
        if (fields.size() == 2 && fields[1] == "wifi" && !fields[0].empty()) names.push_back(fields[0]);
    }
    return names;
}

std::vector<WiFiNetwork> networksInBand(const std::vector<Sighting>& sightings, Band band) {
    std::vector<WiFiNetwork> networks;
    for (const Sighting& sighting : sightings) {
        const double f = std::round(sighting.frequencyMHz);
        if (!std::isfinite(f)) continue;
        const auto mhz = static_cast<std::int64_t>(f);
        WiFiNetwork network;
        // The band comes from the frequency: 6 GHz channel numbers repeat 5 GHz ones.
        if (band == Band::ghz24) {
            if (mhz < 2400 || mhz > 2500) continue;
            network.channel = mhz == 2484 ? 14 : (mhz - 2407) / 5;
            network.centerMHz = 2407 + 5 * network.channel;
            for (const auto& entry : FreqCheckData::wifiChannels()) {
                if (entry.channel == network.channel) {
                    network.centerMHz = entry.centerMHz;
                    break;
                }
            }
        } else {
            if (mhz < 5000 || mhz >= 5925) continue;
            network.channel = (mhz - 5000) / 5;
            network.centerMHz = 5000 + 5 * network.channel;
        }
        network.rssi = static_cast<std::int64_t>(std::lround(sighting.signalDBm));
        network.ssid = detail::isHidden(sighting.ssid) ? std::string("Hidden network") : sighting.ssid;
        networks.push_back(std::move(network));
    }
    std::stable_sort(networks.begin(), networks.end(),
                     [](const WiFiNetwork& a, const WiFiNetwork& b) { return a.rssi > b.rssi; });
    return networks;
}

WiFiScanOutcome scan(Band band, WiFiCommandRunner& runner) {
    const auto nmcli = runner.locate("nmcli");
    const auto iw = runner.locate("iw");
    if (!nmcli && !iw) return detail::failedWith("nmcli and iw are not installed");

    bool networkManagerRuns = false;
    if (nmcli) {
        const auto state = runner.run({nmcli->string(), "-t", "-f", "RUNNING", "general"});
        networkManagerRuns = state && state->exitStatus == 0 &&
                             detail::trimmedBlanks(state->standardOutput) == "running";
    }
    if (!iw && !networkManagerRuns) return detail::failedWith("NetworkManager is not running and iw is not installed");

    std::vector<std::string> interfaces;
    if (iw) {
        const auto devices = runner.run({iw->string(), "dev"});
        if (!devices) return detail::failedWith("iw could not be started");
        if (devices->exitStatus != 0) return detail::failedWith(detail::errorTextOf(*devices, "iw"));
        interfaces = parseIwInterfaces(devices->standardOutput);
    } else {
        const auto devices = runner.run({nmcli->string(), "-t", "-f", "DEVICE,TYPE", "device"});
        if (!devices) return detail::failedWith("nmcli could not be started");
        if (devices->exitStatus != 0) return detail::failedWith(detail::errorTextOf(*devices, "nmcli"));
        interfaces = parseNmcliWiFiDevices(devices->standardOutput);
    }
    if (interfaces.empty()) return {{}, {WiFiScanStatus::Kind::noInterface, {}}};

    // A fresh scan where NetworkManager can ask for one; it refuses while a
    // recent one is still fresh, which is fine.
    if (networkManagerRuns) runner.run({nmcli->string(), "device", "wifi", "rescan"});

    std::vector<Sighting> sightings;
    if (iw) {
        std::optional<std::string> failure;
        bool anyRead = false;
        for (const std::string& name : interfaces) {
            const auto dump = runner.run({iw->string(), "dev", name, "scan", "dump"});
            if (!dump) {
                failure = "iw could not be started";
                continue;
            }
            if (dump->exitStatus != 0) {
                failure = detail::errorTextOf(*dump, "iw");
                continue;
            }
            anyRead = true;
            auto found = parseIwScanDump(dump->standardOutput);
            sightings.insert(sightings.end(), found.begin(), found.end());
        }
        if (!anyRead && failure) return detail::failedWith(*failure);
    } else {
        const auto list = runner.run(
            {nmcli->string(), "-t", "-f", "SSID,CHAN,FREQ,SIGNAL", "device", "wifi", "list", "--rescan", "no"});
        if (!list) return detail::failedWith("nmcli could not be started");
        if (list->exitStatus != 0) return detail::failedWith(detail::errorTextOf(*list, "nmcli"));
        sightings = parseNmcliList(list->standardOutput);
    }

    auto networks = networksInBand(sightings, band);
    const auto kind = networks.empty() ? WiFiScanStatus::Kind::noNetworks : WiFiScanStatus::Kind::networksFound;
    return {std::move(networks), {kind, {}}};
}

WiFiScanOutcome scan(Band band) {
    SystemWiFiCommandRunner runner;
    return scan(band, runner);
}

} // namespace WiFiScanner

} // namespace reelkit
