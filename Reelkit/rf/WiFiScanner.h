#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rf/RFScanModel.h"

namespace reelkit {

/// Runs the programs a Wi-Fi scan asks. Tests substitute recorded output.
class WiFiCommandRunner {
public:
    struct Output {
        int exitStatus = 0;
        std::string standardOutput;
        std::string standardError;
    };

    virtual ~WiFiCommandRunner() = default;
    /// The absolute path of an installed program, from the system's own
    /// program folders only; nothing when it is not installed.
    virtual std::optional<std::filesystem::path> locate(std::string_view program) const = 0;
    /// Runs argv (argv[0] an absolute path; never a shell) to its end;
    /// nothing when it cannot be started.
    virtual std::optional<Output> run(const std::vector<std::string>& argv) = 0;
};

/// The system's nmcli and iw, each run with a time limit.
class SystemWiFiCommandRunner final : public WiFiCommandRunner {
public:
    std::optional<std::filesystem::path> locate(std::string_view program) const override;
    std::optional<Output> run(const std::vector<std::string>& argv) override;
};

/// The Wi-Fi networks this computer sees, per band, from NetworkManager's
/// nmcli and the kernel's iw. Levels come in dBm from "iw dev IF scan
/// dump" (after "nmcli device wifi rescan" where NetworkManager runs); only
/// without iw do they come from nmcli, whose SIGNAL is a 0–100 quality
/// turned back into dBm by NetworkManager's own mapping (−100 + 0.6 × q).
/// Nothing here needs location permission on this system. Blocking; any
/// thread; never throws.
namespace WiFiScanner {

enum class Band { ghz24 = 1, ghz5 = 2 };

/// One network as a tool reported it, before band filtering.
struct Sighting {
    std::string ssid;  ///< decoded bytes, valid UTF-8
    double frequencyMHz = 0;
    double signalDBm = 0;
    bool operator==(const Sighting&) const = default;
};

WiFiScanOutcome scan(Band band, WiFiCommandRunner& runner);
WiFiScanOutcome scan(Band band);

/// The lines of `nmcli -t -f SSID,CHAN,FREQ,SIGNAL device wifi list`,
/// levels already turned into dBm.
std::vector<Sighting> parseNmcliList(std::string_view output);
/// The BSS blocks of `iw dev IF scan dump`.
std::vector<Sighting> parseIwScanDump(std::string_view output);
/// The interface names of `iw dev`.
std::vector<std::string> parseIwInterfaces(std::string_view output);
/// The Wi-Fi devices of `nmcli -t -f DEVICE,TYPE device`.
std::vector<std::string> parseNmcliWiFiDevices(std::string_view output);
/// Sightings of `band` as networks: channel and centre from the frequency,
/// "Hidden network" for no name, strongest first (ties keep their order).
std::vector<WiFiNetwork> networksInBand(const std::vector<Sighting>& sightings, Band band);

} // namespace WiFiScanner

} // namespace reelkit
