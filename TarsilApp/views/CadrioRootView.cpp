#include "TarsilApp/views/CadrioRootView.h"

#include "TarsilApp/CadrioHost.h"

namespace tarsil::app {

CadrioRootView::CadrioRootView(CadrioHost& host, QWidget* parent)
    : ContentView(host.model(), nullptr, parent) {
    // No window title of its own: the window keeps "Reelkit".
}

} // namespace tarsil::app
