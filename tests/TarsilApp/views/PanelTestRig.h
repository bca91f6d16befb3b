#pragma once

#include <memory>

#include "TarsilApp/ProjectViewModel.h"
#include "ViewModelHarness.h"
#include "support/FakeDialogService.h"

namespace tarsil::app::test {

/// A view model on a manual clock, without autosave, whose save and open
/// panels are answered by a fake.
struct PanelTestRig {
    ViewModelHarness h;
    std::shared_ptr<reelkit::test::FakeDialogService> dialogs =
        std::make_shared<reelkit::test::FakeDialogService>();
    std::unique_ptr<ProjectViewModel> model;

    explicit PanelTestRig(ProjectState state = setupFor("venice-2-8k")) {
        auto options = h.options(false);
        options.dialogs = dialogs;
        model = std::make_unique<ProjectViewModel>(std::move(state), std::move(options));
        model->recomputeAllFrameSizes();
        h.settle(*model);
    }

    /// Assigns a changed copy of the state, as a panel does.
    template <typename Change> void edit(Change&& change) {
        ProjectState state = model->state();
        change(state);
        model->setState(state);
    }
};

} // namespace tarsil::app::test
