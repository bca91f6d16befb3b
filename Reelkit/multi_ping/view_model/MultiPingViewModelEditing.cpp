/*
 * Turns the typed draft fields into devices and carries out edits, deletions and clearing of the
 * MultiPing device list. Text is cleaned, validated and checked for duplicates before the list
 * changes, so a refusal leaves the devices as they were. Adding and deleting build a copy of the
 * list, hand it to setDevices(), then bump the list generation, move the selection and mark the
 * list as custom; an edit changes its entry in place. An IPv4 prefix taken from the devices or the
 * settings flows back into the drafts for the next entry.
 */
#include "multi_ping/view_model/MultiPingViewModel.h"

#include "multi_ping/engine/IPv4.h"
#include "multi_ping/engine/MultiPingHostValidator.h"
#include "multi_ping/model/MultiPingBulkAdd.h"
#include "multi_ping/model/MultiPingNameOrder.h"
#include "platform/UnicodeText.h"

#include <fmt/format.h>

#include <set>

namespace reelkit {

namespace multi_ping_editing {

std::string trimmed(std::string_view text) {
    return std::string(UnicodeText::trimmed(text));
}

// A key for comparing names and hosts, not for display: " Cam A " and "cam a" both become "cam a".
std::string folded(std::string_view text) {
    return UnicodeText::lowerCased(UnicodeText::trimmed(text));
}

/// What a typed name becomes: one line, trimmed (a pasted name can hold a
/// line break, which would split the TXT exports and reports).
std::string typedName(std::string_view text) {
    // The second trim covers white space that the cleaning may leave at either end.
    return trimmed(cleanedDeviceName(UnicodeText::trimmed(text)));
}

} // namespace multi_ping_editing

using multi_ping_editing::folded;
using multi_ping_editing::trimmed;
using multi_ping_editing::typedName;

void MultiPingViewModel::setDraftName(const std::string& text) {
    if (m_draftName == text) return;
    m_draftName = text;
    emit draftsChanged();
}

void MultiPingViewModel::setDraftHost(const std::string& text) {
    if (m_draftHost == text) return;
    m_draftHost = text;
    // The message described the old text, so a real change drops it; setting the same text returns
    // above and keeps it.
    m_draftHostMessage.reset();
    emit draftsChanged();
}

void MultiPingViewModel::setDraftEndHost(const std::string& text) {
    if (m_draftEndHost == text) return;
    m_draftEndHost = text;
    m_draftEndHostMessage.reset();
    emit draftsChanged();
}

// True when either the name or the host is taken, ignoring case and outer spaces. An edit passes
// its own id as excluding, so a device does not clash with itself when, say, only the case of its
// name changes.
bool MultiPingViewModel::hasDuplicate(const std::string& name, const std::string& host,
                                      const std::optional<Uuid>& excluding) const {
    const auto wantedName = folded(name);
    const auto wantedHost = folded(host);
    for (const auto& device : m_devices) {
        if (excluding && device.id == *excluding) continue;
        if (folded(device.name) == wantedName || folded(device.host) == wantedHost) return true;
    }
    return false;
}

MultiPingViewModel::UniqueDevices
MultiPingViewModel::uniqueDevices(const std::vector<MultiPingDevice>& devices) {
    UniqueDevices out;
    std::set<std::string> names;
    std::set<std::string> hosts;
    for (const auto& device : devices) {
        const auto name = folded(device.name);
        const auto host = folded(device.host);
        // The first entry wins, and a skipped one leaves no keys behind. With (A, h1), (A, h2),
        // (B, h2) the second is skipped for its name, and the third is kept because h2 was not
        // recorded.
        if (names.count(name) || hosts.count(host)) {
            out.warnings.push_back("Duplicate skipped: " + device.name + ":" + device.host);
            continue;
        }
        names.insert(name);
        hosts.insert(host);
        out.devices.push_back(device);
    }
    return out;
}

// Saves the prefix that activeIPPrefixForDraft() falls back on when no device in the list yields
// one. A host without an IPv4 prefix leaves the saved one in place.
void MultiPingViewModel::rememberPrefix(const std::string& host) {
    if (!m_settings.autoFillIPPrefixEnabled) return;
    const auto prefix = extractIPv4Prefix(host);
    if (!prefix) return;
    auto next = m_settings;
    next.lastIPPrefix = *prefix;
    setSettings(next);
}

bool MultiPingViewModel::addDevice() {
    if (m_settings.bulkAddIPRangeEnabled) return addDeviceRange();
    const auto name = typedName(m_draftName);
    const auto host = trimmed(m_draftHost);
    const auto validation = MultiPingHostValidator::validationMessage(host);
    // Stores the message even when it is empty, which clears an outdated one under the host field,
    // and signals only when it changed. The status text is reported either way.
    const auto refuse = [&](std::optional<std::string> message, const std::string& text) {
        if (m_draftHostMessage != message) {
            m_draftHostMessage = std::move(message);
            emit draftsChanged();
        }
        report(text, LogSeverity::warning);
        return false;
    };
    // With the name missing, the host field still shows its own problem, if it has one.
    if (name.empty()) return refuse(validation, "Add Device skipped: name and host are required.");
    if (validation) return refuse(validation, "Add Device skipped: " + *validation);
    if (isIncompleteIPv4Prefix(host))
        return refuse("Complete the IPv4 address before adding the device.",
                      "Add Device skipped: host must be a complete IPv4 address.");
    if (hasDuplicate(name, host)) {
        report(fmt::format("Add Device skipped: duplicate name or host ({}, {}).", name, host),
               LogSeverity::warning);
        return false;
    }
    auto device = MultiPingDevice::fresh(Uuid::random(), name, host);
    // Copied now, because the device is moved into the new list before the selection needs its id.
    const auto id = device.id;
    auto next = m_devices;
    next.push_back(std::move(device));
    setDevices(std::move(next));
    bumpDeviceListGeneration();
    setSelectedDeviceID(id);
    markDeviceListAsCustomForLaunchRestore();
    rememberPrefix(host);
    // The drafts are reset before the prefill because prefill() leaves a finished host alone. The
    // new device is already in the list by then, so its prefix is the first one looked at.
    setDraftName("");
    setDraftHost("");
    prefillDraftHostIfNeeded();
    report(fmt::format("Added {} at {}.", name, host), LogSeverity::success);
    if (m_isMonitoring)
        logLine(fmt::format("Monitoring will include {} on the next cycle.", name),
                LogSeverity::info);
    return true;
}

bool MultiPingViewModel::addDeviceRange() {
    const auto name = typedName(m_draftName);
    const auto start = trimmed(m_draftHost);
    const auto end = trimmed(m_draftEndHost);
    const auto validation = MultiPingHostValidator::validationMessage(start);
    // Unlike in addDevice(), an empty message here means "leave that field's message as it is", so
    // a refusal about one end of the range does not touch the other.
    const auto refuse = [&](std::optional<std::string> hostMessage,
                            std::optional<std::string> endMessage, const std::string& text) {
        if (hostMessage) m_draftHostMessage = std::move(hostMessage);
        if (endMessage) m_draftEndHostMessage = std::move(endMessage);
        emit draftsChanged();
        report(text, LogSeverity::warning);
        return false;
    };
    if (name.empty()) {
        // Assigned directly so that a valid start host also clears an old message, which the
        // helper would not do.
        m_draftHostMessage = validation;
        return refuse(std::nullopt, std::nullopt,
                      "Bulk add skipped: name and host range are required.");
    }
    if (validation) return refuse(validation, std::nullopt, "Bulk add skipped: " + *validation);
    if (isIncompleteIPv4Prefix(start))
        return refuse("Complete the IPv4 address before adding the device.", std::nullopt,
                      "Bulk add skipped: start host must be a complete IPv4 address.");
    if (end.empty())
        return refuse(std::nullopt, "End host is required for a bulk add.",
                      "Bulk add skipped: end host is required.");
    if (isIncompleteIPv4Prefix(end))
        return refuse(std::nullopt, "Complete the end IPv4 address before adding.",
                      "Bulk add skipped: end host must be a complete IPv4 address.");
    std::vector<std::string> addresses;
    try {
        addresses = MultiPingBulkAdd::expand(start, end);
    } catch (const IPv4Range::RangeError& error) {
        const auto& text = error.errorDescription();
        // Only an invalid start is shown under the start field; every other kind of range error
        // goes under the end field.
        if (error.kind() == IPv4Range::RangeError::Kind::invalidStart)
            return refuse(text, std::nullopt, "Bulk add skipped: " + text);
        return refuse(std::nullopt, text, "Bulk add skipped: " + text);
    }
    const auto names = MultiPingBulkAdd::names(name, static_cast<std::int64_t>(addresses.size()),
                                               m_settings.bulkAddNamingStyle);
    std::vector<MultiPingDevice> added;
    std::size_t skipped = 0;
    // Names and addresses pair up by index, and a clash skips just that pair, so one taken address
    // does not stop the rest of the range.
    for (std::size_t i = 0; i < addresses.size() && i < names.size(); ++i) {
        if (hasDuplicate(names[i], addresses[i])) {
            ++skipped;
            logLine(fmt::format("Bulk add skipped {} at {}: duplicate name or host.", names[i],
                                addresses[i]),
                    LogSeverity::warning);
            continue;
        }
        added.push_back(MultiPingDevice::fresh(Uuid::random(), names[i], addresses[i]));
    }
    if (added.empty()) {
        report(fmt::format("Bulk add skipped: all {} devices already exist.", addresses.size()),
               LogSeverity::warning);
        return false;
    }
    // Read before the insert below, which moves the devices out and leaves their strings in an
    // unspecified state.
    const auto firstName = added.front().name;
    const auto lastName = added.back().name;
    const auto lastHost = added.back().host;
    const auto lastId = added.back().id;
    const auto count = added.size();
    auto next = m_devices;
    next.insert(next.end(), std::make_move_iterator(added.begin()),
                std::make_move_iterator(added.end()));
    setDevices(std::move(next));
    bumpDeviceListGeneration();
    setSelectedDeviceID(lastId);
    markDeviceListAsCustomForLaunchRestore();
    rememberPrefix(lastHost);
    setDraftName("");
    setDraftHost("");
    setDraftEndHost("");
    prefillDraftHostIfNeeded();
    auto text = fmt::format("Added {} device{} ({}\u2013{})", count, count == 1 ? "" : "s",
                            firstName, lastName);
    // For example, 5 addresses with 1 clash give "Added 4 devices (...), skipped 1 duplicate."
    if (skipped > 0)
        text += fmt::format(", skipped {} duplicate{}", skipped, skipped == 1 ? "" : "s");
    report(text + ".", LogSeverity::success);
    if (m_isMonitoring)
        logLine("Monitoring will include the new devices on the next cycle.", LogSeverity::info);
    return true;
}

// Returns true when the device ends up as asked, including when nothing had to change; that case
// neither reports nor marks the list as custom.
bool MultiPingViewModel::updateDevice(const Uuid& id, const std::string& rawName,
                                      const std::string& rawHost) {
    const auto it = std::find_if(m_devices.begin(), m_devices.end(),
                                 [&](const MultiPingDevice& d) { return d.id == id; });
    if (it == m_devices.end()) {
        report("Edit skipped: device no longer exists.", LogSeverity::warning);
        return false;
    }
    const auto name = typedName(rawName);
    const auto host = trimmed(rawHost);
    if (name == it->name && host == it->host) return true;
    const auto refuse = [&](const std::string& text) {
        report(text, LogSeverity::warning);
        return false;
    };
    if (name.empty()) return refuse("Edit skipped: name is required.");
    if (const auto validation = MultiPingHostValidator::validationMessage(host))
        return refuse("Edit skipped: " + *validation);
    if (isIncompleteIPv4Prefix(host))
        return refuse("Edit skipped: host must be a complete IPv4 address.");
    if (hasDuplicate(name, host, id))
        return refuse(fmt::format("Edit skipped: duplicate name or host ({}, {}).", name, host));
    // Kept for the report, since the entry is overwritten in place.
    const auto oldName = it->name;
    const bool hostChanged = host != it->host;
    it->name = name;
    if (hostChanged) {
        // A new host starts from a fresh device under the same id, so nothing else the old entry
        // held is carried over. A change of name alone keeps all of it.
        auto fresh = MultiPingDevice::fresh(id, name, host);
        *it = std::move(fresh);
    }
    m_displayOrderStale = true;
    emit deviceChanged(id);
    // Only a new host makes results still on their way outdated; a rename leaves the generation
    // alone.
    if (hostChanged) bumpDeviceListGeneration();
    markDeviceListAsCustomForLaunchRestore();
    report(fmt::format("Updated {} \u2192 {} at {}.", oldName, name, host), LogSeverity::success);
    if (m_isMonitoring && hostChanged)
        logLine(fmt::format("Monitoring will ping {} on the next cycle.", host), LogSeverity::info);
    return true;
}

void MultiPingViewModel::deleteSelectedDevice() {
    // No selection and a selection whose device has left the list both end at end(), and so in the
    // same refusal.
    const auto it =
        !m_selectedDeviceID
            ? m_devices.end()
            : std::find_if(m_devices.begin(), m_devices.end(),
                           [&](const MultiPingDevice& d) { return d.id == *m_selectedDeviceID; });
    if (it == m_devices.end()) {
        report("Delete skipped: no device selected.", LogSeverity::warning);
        return;
    }
    const auto name = it->name;
    auto next = m_devices;
    // The iterator belongs to m_devices, so it is turned into an offset before it is used on the
    // copy.
    next.erase(next.begin() + (it - m_devices.begin()));
    setDevices(std::move(next));
    bumpDeviceListGeneration();
    setSelectedDeviceID(std::nullopt);
    markDeviceListAsCustomForLaunchRestore();
    report("Deleted " + name + ".", LogSeverity::info);
}

// Does nothing, and reports nothing, while monitoring runs.
void MultiPingViewModel::clearDevices() {
    if (m_isMonitoring) return;
    setDevices({});
    bumpDeviceListGeneration();
    setSelectedDeviceID(std::nullopt);
    m_loadedPresetID.reset();
    setSelectedPresetID(std::nullopt);
    auto next = m_settings;
    // With this source, restoreDeviceListAtLaunch() tries neither the last file nor the custom
    // list.
    next.lastDeviceListSource = MultiPingDeviceListSource::none;
    setSettings(next);
    clearPersistedCustomDeviceList();
    report("Device list cleared.", LogSeverity::info);
}

std::optional<std::string> MultiPingViewModel::activeIPPrefixForDraft() const {
    // Searched from the back, so the most recently appended IPv4 device decides, ahead of the
    // prefix saved in the settings.
    for (auto it = m_devices.rbegin(); it != m_devices.rend(); ++it) {
        if (auto prefix = extractIPv4Prefix(it->host)) return prefix;
    }
    if (isIncompleteIPv4Prefix(m_settings.lastIPPrefix)) return m_settings.lastIPPrefix;
    return std::nullopt;
}

bool MultiPingViewModel::prefill(std::string& field, bool endHost, const std::string& prefix) {
    const auto current = trimmed(field);
    // Only a blank field or a bare prefix may be replaced; a complete address or a host name the
    // user typed stays.
    if (!current.empty() && !isIncompleteIPv4Prefix(current)) return false;
    if (field == prefix) return false;
    if (endHost) {
        setDraftEndHost(prefix);
    } else {
        setDraftHost(prefix);
    }
    return true;
}

// The result tells only whether the start host changed; filling the end host does not count.
bool MultiPingViewModel::prefillDraftHostIfNeeded() {
    if (!m_settings.autoFillIPPrefixEnabled) return false;
    const auto prefix = activeIPPrefixForDraft();
    if (!prefix) return false;
    const bool changed = prefill(m_draftHost, false, *prefix);
    if (m_settings.bulkAddIPRangeEnabled) prefill(m_draftEndHost, true, *prefix);
    return changed;
}

void MultiPingViewModel::clearSavedIPPrefix() {
    // A copy, because setSettings() replaces the value that the drafts are compared with below.
    const auto saved = m_settings.lastIPPrefix;
    auto next = m_settings;
    next.lastIPPrefix.clear();
    setSettings(next);
    // Clears a draft that is exactly the saved prefix; one typed any further is the user's own and
    // stays.
    if (m_draftHost == saved) setDraftHost("");
    if (m_draftEndHost == saved) setDraftEndHost("");
    report("Saved IP prefix cleared.", LogSeverity::info);
}

// Reads the mode from the settings, so it has to run after they have changed.
void MultiPingViewModel::bulkAddModeDidChange() {
    if (m_settings.bulkAddIPRangeEnabled) {
        prefillDraftHostIfNeeded();
        return;
    }
    setDraftEndHost("");
    // setDraftEndHost() returns early when the text is unchanged and then keeps the message, such
    // as the one addDeviceRange() sets for a missing end host.
    if (m_draftEndHostMessage) {
        m_draftEndHostMessage.reset();
        emit draftsChanged();
    }
}

} // namespace reelkit
