#pragma once

#include "TarsilApp/views/ContentView.h"

namespace tarsil::app {

class CadrioHost;

/// The Cadrio page of the main window: the tool's page on the host's one
/// view model, so leaving the page and coming back shows the same set-up.
class CadrioRootView : public ContentView {
    Q_OBJECT

public:
    /// `host` must outlive the page.
    explicit CadrioRootView(CadrioHost& host, QWidget* parent = nullptr);
};

} // namespace tarsil::app
