#pragma once

// A planner page over a small rate table, for the page's widget tests.
// Every figure here is test data, none is a real camera's or card's.

#include <memory>

#include <QString>
#include <QStringList>

#include "core/SettingsStore.h"
#include "planner/CardwiseView.h"
#include "planner/CardwiseViewModel.h"
#include "platform/UserDefaults.h"
#include "support/FakeDialogService.h"
#include "support/TempDir.h"

namespace reelkit {

class CardwiseMenu;

namespace cardwise_test {

/// Camera "cam1" (no catalogue entry): format R1 with codec X (qualities HQ
/// and LT, X/HQ at 23.976, 24 and 25 fps, 25 a gross rate) and codec Y (one
/// quality); format R2 with X/HQ. Canon EOS C400 with one catalogue mode.
/// Cards A480 and B240 (medium M) and L512 (medium E, no usable capacity);
/// cam1 has one M slot and one E slot.
std::shared_ptr<const CardwiseRateTable> pageTable();

/// The rate table the application ships, read once.
std::shared_ptr<const CardwiseRateTable> shippedTable();

/// Comma grouping and a point, as in English.
CardwiseNumberStyle pageNumberStyle();

/// The option labels of a planner menu, in order.
QStringList menuLabels(CardwiseMenu* menu);
/// Picks the option with this label as the user would; false when none has it.
bool chooseOption(CardwiseMenu* menu, const QString& label);

/// A model over pageTable() (or still loading, without one) with scripted
/// dialogs, and its page at the window's default size.
struct PageFixture {
    explicit PageFixture(bool withTable = true);
    /// A model over `table` (still loading without one).
    explicit PageFixture(std::shared_ptr<const CardwiseRateTable> table);
    ~PageFixture();

    test::TempDir dir;
    MemoryUserDefaults defaults;
    SettingsStore store{defaults, SettingsStore::Locations{dir / "support", dir / "home"}};
    test::FakeDialogService dialogs;
    std::unique_ptr<CardwiseViewModel> model;
    std::unique_ptr<CardwiseView> view;

    /// Finds the page's widget of that type and object name.
    template <typename T> T* find(const QString& name) const { return view->findChild<T*>(name); }
    /// Saves the page as it looks now into the test output folder, and its
    /// whole body beside it ("…-body.png").
    void savePNG(const QString& name) const;
};

} // namespace cardwise_test
} // namespace reelkit
