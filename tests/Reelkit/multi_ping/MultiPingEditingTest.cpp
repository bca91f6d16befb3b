/*
 * Drives the view model of a multi-device ping list through its editing calls: adding one device
 * or an address range, renaming, re-addressing, deleting, clearing, and filling in an IP prefix.
 * The tests set draft fields or call the model through a harness, then check the return value, the
 * status message, the per-field validation messages and the settings together. State carries over
 * within a test, so a later step often depends on devices, drafts or a selection left by an
 * earlier one. Message texts are compared exactly, so rewording one in the model means changing it
 * here too.
 */
#include "MultiPingViewModelSupport.h"

#include <gtest/gtest.h>

using namespace reelkit;
using namespace reelkit::test;

namespace {

using Strings = std::vector<std::string>;

// Flattens each device to "name|host" in list order, so one comparison covers both fields, the
// order and the number of devices.
Strings names(const std::vector<MultiPingDevice>& devices) {
    Strings out;
    for (const auto& d : devices)
        out.push_back(d.name + "|" + d.host);
    return out;
}

TEST(MultiPingEditing, AddRefusesWithEachTextAndFieldMessage) {
    // An empty hostMessage means the host field must show no message even though the add is
    // refused, because the reason then lies in the name or in a clash with another device.
    struct Case {
        std::string name, host;
        std::optional<std::string> hostMessage;
        std::string status;
    };
    const std::vector<Case> cases{
        {"CAM 1", "", "Host is required.", "Add Device skipped: Host is required."},
        {"", "10.0.0.5", std::nullopt, "Add Device skipped: name and host are required."},
        {"", "", "Host is required.", "Add Device skipped: name and host are required."},
        {"CAM 1", "-c 3", "Host cannot begin with '-'.",
         "Add Device skipped: Host cannot begin with '-'."},
        {"CAM 1", "192.168.1.", "Complete the IPv4 address before adding the device.",
         "Add Device skipped: host must be a complete IPv4 address."},
        {"cam 1", "10.0.0.9", std::nullopt,
         "Add Device skipped: duplicate name or host (cam 1, 10.0.0.9)."},
        {"CAM 7", " 10.0.0.5 ", std::nullopt,
         "Add Device skipped: duplicate name or host (CAM 7, 10.0.0.5)."},
    };
    MultiPingHarness h;
    h.setting([](MultiPingSettings& s) { s.autoFillIPPrefixEnabled = false; });
    ASSERT_TRUE(h.add("CAM 1", "10.0.0.5"));
    for (const auto& c : cases) {
        EXPECT_FALSE(h.add(c.name, c.host)) << c.status;
        EXPECT_EQ(h.model->draftHostValidationMessage(), c.hostMessage) << c.status;
        EXPECT_EQ(h.model->statusMessage(), c.status);
        EXPECT_EQ(h.model->draftHost(), c.host); // kept for correcting
    }
    // Only the device added before the loop may remain, so a refusal must leave the list
    // untouched.
    EXPECT_EQ(h.model->devices().size(), 1u);
    h.model->setDraftHost("10.0.0.6");
    EXPECT_FALSE(h.model->draftHostValidationMessage());
}

TEST(MultiPingEditing, AddTrimsCleansSelectsAndRemembersThePrefix) {
    MultiPingHarness h;
    ASSERT_TRUE(h.add("  CAM 2 ", " 10.0.1.23 "));
    EXPECT_EQ(names(h.model->devices()), Strings{"CAM 2|10.0.1.23"});
    EXPECT_EQ(h.model->selectedDeviceID(), h.model->devices().front().id);
    EXPECT_EQ(h.model->statusMessage(), "Added CAM 2 at 10.0.1.23.");
    EXPECT_EQ(h.model->draftName(), "");
    EXPECT_EQ(h.model->draftHost(), "10.0.1.");
    EXPECT_EQ(h.model->settings().lastIPPrefix, "10.0.1.");
    EXPECT_EQ(h.model->settings().lastDeviceListSource, MultiPingDeviceListSource::custom);
    EXPECT_EQ(h.model->settings().customDeviceList.size(), 1u);

    // A pasted line break becomes a space, so reports stay one line each.
    ASSERT_TRUE(h.add("CAM\n3", "10.0.1.24"));
    EXPECT_EQ(h.model->devices().back().name, "CAM 3");
    // The host is new, so this refusal rests on the name alone: it matches the cleaned "CAM 3",
    // not the text with the line break that was typed.
    EXPECT_FALSE(h.add("cam 3", "10.0.1.99"));
    // Unlike a name, a host with a line break is refused rather than cleaned.
    EXPECT_FALSE(h.add("CAM 4", "10.0.1.25\nx"));
    EXPECT_EQ(h.model->statusMessage(),
              "Add Device skipped: Host cannot contain control characters.");

    // With auto-fill off, an add neither fills the next draft nor saves the prefix.
    MultiPingHarness off;
    off.setting([](MultiPingSettings& s) { s.autoFillIPPrefixEnabled = false; });
    ASSERT_TRUE(off.add("CAM 2", "10.0.1.23"));
    EXPECT_EQ(off.model->draftHost(), "");
    EXPECT_EQ(off.model->settings().lastIPPrefix, "");
}

TEST(MultiPingEditing, BulkAddSkipsDuplicatesAndReportsTheRange) {
    MultiPingHarness h;
    h.setting([](MultiPingSettings& s) {
        s.bulkAddIPRangeEnabled = true;
        s.bulkAddNamingStyle = MultiPingBulkNamingStyle::number;
    });
    h.model->setDraftName("X");
    h.model->setDraftHost("10.0.0.2");
    h.model->setDraftEndHost("10.0.0.2");
    ASSERT_TRUE(h.model->addDevice());
    h.model->setDraftName("CAM");
    h.model->setDraftHost("10.0.0.1");
    h.model->setDraftEndHost("10.0.0.3");
    ASSERT_TRUE(h.model->addDevice());
    EXPECT_EQ(h.model->statusMessage(),
              "Added 2 devices (CAM 01\u2013CAM 03), skipped 1 duplicate.");
    EXPECT_TRUE(h.logged("Bulk add skipped CAM 02 at 10.0.0.2: duplicate name or host."));
    EXPECT_EQ(h.model->selectedDeviceID(), h.model->devices().back().id);
    EXPECT_EQ(h.model->devices().back().host, "10.0.0.3");
    EXPECT_EQ(h.model->draftHost(), "10.0.0.");
    EXPECT_EQ(h.model->draftEndHost(), "10.0.0.");

    h.model->setDraftName("CAM");
    h.model->setDraftHost("10.0.0.1");
    h.model->setDraftEndHost("10.0.0.3");
    // When no address in the range is left to add, the call returns false, unlike the partial case
    // above.
    EXPECT_FALSE(h.model->addDevice());
    EXPECT_EQ(h.model->statusMessage(), "Bulk add skipped: all 3 devices already exist.");

    struct Case {
        std::string start, end;
        std::optional<std::string> hostMessage, endMessage;
        std::string status;
    };
    const std::vector<Case> cases{
        {"10.1.0.1", "", std::nullopt, "End host is required for a bulk add.",
         "Bulk add skipped: end host is required."},
        {"10.1.0.1", "10.1.0.", std::nullopt, "Complete the end IPv4 address before adding.",
         "Bulk add skipped: end host must be a complete IPv4 address."},
        {"cam.local", "10.1.0.9", "Start host must be a complete IPv4 address.", std::nullopt,
         "Bulk add skipped: Start host must be a complete IPv4 address."},
        {"10.1.0.9", "10.1.0.1", std::nullopt,
         "End host must be greater than or equal to the start host.",
         "Bulk add skipped: End host must be greater than or equal to the start host."},
        {"10.0.0.1", "10.0.8.0", std::nullopt, "Range is 2048 addresses; the limit is 1024.",
         "Bulk add skipped: Range is 2048 addresses; the limit is 1024."},
    };
    for (const auto& c : cases) {
        h.model->setDraftName("B");
        h.model->setDraftHost(c.start);
        h.model->setDraftEndHost(c.end);
        EXPECT_FALSE(h.model->addDevice()) << c.status;
        EXPECT_EQ(h.model->draftHostValidationMessage(), c.hostMessage) << c.status;
        EXPECT_EQ(h.model->draftEndHostValidationMessage(), c.endMessage) << c.status;
        EXPECT_EQ(h.model->statusMessage(), c.status);
    }
    h.setting([](MultiPingSettings& s) { s.bulkAddIPRangeEnabled = false; });
    h.model->bulkAddModeDidChange();
    EXPECT_EQ(h.model->draftEndHost(), "");
    EXPECT_FALSE(h.model->draftEndHostValidationMessage());
}

TEST(MultiPingEditing, EditsDeletesAndClears) {
    MultiPingHarness h;
    ASSERT_TRUE(h.add("CAM 1", "10.0.0.5"));
    ASSERT_TRUE(h.add("CAM 2", "10.0.0.6"));
    const auto id = h.model->devices().front().id;
    const auto status = h.model->statusMessage();
    // The name equals the current one after trimming, so the edit succeeds without touching the
    // status.
    EXPECT_TRUE(h.model->updateDevice(id, " CAM 1 ", "10.0.0.5"));
    EXPECT_EQ(h.model->statusMessage(), status); // nothing to do, nothing said

    struct Case {
        std::string name, host, status;
    };
    const std::vector<Case> refusals{
        {"", "10.0.0.5", "Edit skipped: name is required."},
        {"CAM 1", "", "Edit skipped: Host is required."},
        {"CAM 1", "-x", "Edit skipped: Host cannot begin with '-'."},
        {"CAM 1", "10.0.0.", "Edit skipped: host must be a complete IPv4 address."},
        {"cam 2", "10.0.0.5", "Edit skipped: duplicate name or host (cam 2, 10.0.0.5)."},
    };
    for (const auto& c : refusals) {
        EXPECT_FALSE(h.model->updateDevice(id, c.name, c.host));
        EXPECT_EQ(h.model->statusMessage(), c.status);
    }
    EXPECT_FALSE(h.model->updateDevice(Uuid::random(), "A", "10.0.0.9"));
    EXPECT_EQ(h.model->statusMessage(), "Edit skipped: device no longer exists.");

    // A rename keeps the probe state; a new host starts afresh.
    h.model->startMonitoring();
    h.pump();
    h.answerAll(reply());
    h.model->stopMonitoring();
    // Read after monitoring has stopped, so that any difference below comes from the edits alone.
    const auto generation = h.model->deviceListGeneration();
    // A change of case only is accepted, so a device is not counted as a duplicate of itself.
    EXPECT_TRUE(h.model->updateDevice(id, "cam 1", "10.0.0.5"));
    EXPECT_EQ(h.model->statusMessage(), "Updated CAM 1 \u2192 cam 1 at 10.0.0.5.");
    EXPECT_EQ(h.model->device(id)->status, MultiPingStatus::up);
    EXPECT_EQ(h.model->deviceListGeneration(), generation);
    // The pair \r\n turns into a single space, giving "cam 1b". The new host raises the generation
    // by one, which the rename did not.
    EXPECT_TRUE(h.model->updateDevice(id, "cam\r\n1b", "10.0.0.7"));
    EXPECT_EQ(h.model->device(id)->name, "cam 1b");
    EXPECT_EQ(h.model->device(id)->status, MultiPingStatus::waiting);
    EXPECT_FALSE(h.model->device(id)->latencyMs || h.model->device(id)->lastSeenDate);
    EXPECT_EQ(h.model->deviceListGeneration(), generation + 1);

    h.model->setSelectedDeviceID(std::nullopt);
    h.model->deleteSelectedDevice();
    EXPECT_EQ(h.model->statusMessage(), "Delete skipped: no device selected.");
    h.model->setSelectedDeviceID(id);
    h.model->deleteSelectedDevice();
    EXPECT_EQ(h.model->statusMessage(), "Deleted cam 1b.");
    // CAM 2 is still in the list, but the selection does not move on to it.
    EXPECT_FALSE(h.model->selectedDeviceID());

    h.model->startMonitoring();
    h.model->clearDevices(); // refused silently while monitoring
    EXPECT_EQ(h.model->devices().size(), 1u);
    h.model->stopMonitoring();
    h.model->clearDevices();
    EXPECT_TRUE(h.model->devices().empty());
    EXPECT_EQ(h.model->statusMessage(), "Device list cleared.");
    // Clearing also empties the saved custom list and resets its source, not just the devices in
    // memory.
    EXPECT_EQ(h.model->settings().lastDeviceListSource, MultiPingDeviceListSource::none);
    EXPECT_TRUE(h.model->settings().customDeviceList.empty());
}

TEST(MultiPingEditing, PrefixMemory) {
    MultiPingHarness h;
    h.setting([](MultiPingSettings& s) { s.lastIPPrefix = "192.168.0."; });
    // The return value tells whether the draft was changed, hence true here and false on the
    // repeat.
    EXPECT_TRUE(h.model->prefillDraftHostIfNeeded());
    EXPECT_EQ(h.model->draftHost(), "192.168.0.");
    EXPECT_FALSE(h.model->prefillDraftHostIfNeeded()); // already there

    ASSERT_TRUE(h.add("printer", "printer-2"));
    EXPECT_EQ(h.model->draftHost(), "192.168.0."); // no IPv4 device: the saved one
    ASSERT_TRUE(h.add("CAM", "10.1.2.3"));
    EXPECT_EQ(h.model->draftHost(), "10.1.2."); // the list's last IPv4 device wins

    // A complete address or a host name counts as the user's own input and stays. Blank text or a
    // bare prefix such as "10.0.0." may be replaced.
    for (const auto& [typed, kept] : std::vector<std::pair<std::string, bool>>{
             {"10.0.0.5", true}, {"printer", true}, {"   ", false}, {"10.0.0.", false}}) {
        h.model->setDraftHost(typed);
        h.model->prefillDraftHostIfNeeded();
        EXPECT_EQ(h.model->draftHost() == typed, kept) << typed;
    }

    h.setting([](MultiPingSettings& s) { s.lastIPPrefix = "10.1.2."; });
    h.model->setDraftHost("10.1.2.");
    h.model->clearSavedIPPrefix();
    EXPECT_EQ(h.model->settings().lastIPPrefix, "");
    EXPECT_EQ(h.model->draftHost(), "");
    EXPECT_EQ(h.model->statusMessage(), "Saved IP prefix cleared.");

    h.setting([](MultiPingSettings& s) { s.autoFillIPPrefixEnabled = false; });
    EXPECT_FALSE(h.model->prefillDraftHostIfNeeded());

    // With no devices and no saved prefix there is nothing to fill in, even with the setting left
    // at its default.
    MultiPingHarness empty;
    EXPECT_FALSE(empty.model->prefillDraftHostIfNeeded());
    EXPECT_EQ(empty.model->draftHost(), "");
}

TEST(MultiPingEditing, UniqueDevicesKeepsTheFirstOfEachClash) {
    const auto make = [](const char* name, const char* host) {
        return MultiPingDevice::fresh(Uuid::random(), name, host);
    };
    // The second entry clashes with the first by name, ignoring case, and the third by host.
    // Either match is enough to drop an entry, and each dropped one yields a warning in input
    // order.
    const auto result = MultiPingViewModel::uniqueDevices(
        {make("CAM 1", "10.0.0.5"), make("Cam 1", "10.0.0.6"), make("CAM 2", "10.0.0.5")});
    EXPECT_EQ(names(result.devices), Strings{"CAM 1|10.0.0.5"});
    EXPECT_EQ(result.warnings,
              (Strings{"Duplicate skipped: Cam 1:10.0.0.6", "Duplicate skipped: CAM 2:10.0.0.5"}));
}

} // namespace
