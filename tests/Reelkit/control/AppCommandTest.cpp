#include <gtest/gtest.h>

#include <set>

#include "core/AppCommand.h"

namespace reelkit {
namespace {

TEST(AppCommandTest, WireNamesRoundTripAndAreCaseSensitive) {
    std::set<std::string_view> names;
    for (AppCommand command : allAppCommands) {
        names.insert(toString(command));
        EXPECT_EQ(appCommandFromString(toString(command)), command);
    }
    EXPECT_EQ(names.size(), allAppCommands.size());
    EXPECT_EQ(appCommandFromString("syncSelectedJob2"), AppCommand::syncSelectedJob2);
    for (std::string_view wrong : {"SyncSelectedJob", "syncselectedjob", "", "syncSelectedJob "})
        EXPECT_EQ(appCommandFromString(wrong), std::nullopt) << wrong;
}

TEST(AppCommandTest, DisplayNamesInCaseOrder) {
    const std::array<std::string_view, 11> expected{"Sync 1",
                                                    "Sync 2",
                                                    "Sync 3",
                                                    "Pause Sync",
                                                    "Resume Sync",
                                                    "Cancel Sync",
                                                    "Verify Selected Sync",
                                                    "Open Source Folder",
                                                    "Open Destination Folder",
                                                    "Export Report",
                                                    "Eject Completed Drives"};
    for (std::size_t i = 0; i < allAppCommands.size(); ++i)
        EXPECT_EQ(displayName(allAppCommands[i]), expected[i]);
}

TEST(AppCommandTest, CatalogueTextsHaveAReasonExactlyWhenUnavailable) {
    int available = 0;
    for (AppCommand command : allAppCommands) {
        const auto text = catalogText(command);
        EXPECT_EQ(text.unavailableReason.has_value(), !text.available) << toString(command);
        EXPECT_FALSE(text.label.empty());
        available += text.available ? 1 : 0;
        const bool confirm =
            command == AppCommand::cancelSync || command == AppCommand::ejectCompletedDrives;
        EXPECT_EQ(text.requiresConfirmation, confirm) << toString(command);
    }
    EXPECT_EQ(available, 5);

    const auto first = catalogText(AppCommand::syncSelectedJob);
    EXPECT_EQ(first.label, "Sync 1");
    EXPECT_TRUE(first.available);
    const auto cancel = catalogText(AppCommand::cancelSync);
    EXPECT_EQ(cancel.label, "Cancel sync (confirmation required)");
    EXPECT_EQ(cancel.unavailableReason,
              "Requires an in-app confirmation flow that is not implemented for HTTP yet.");
    EXPECT_EQ(catalogText(AppCommand::pauseSync).unavailableReason,
              catalogText(AppCommand::resumeSync).unavailableReason);
}

} // namespace
} // namespace reelkit
