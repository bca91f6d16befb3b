#include "TarsilApp/views/CadrioRootView.h"

#include "TarsilApp/CadrioHost.h"

namespace tarsil::app {

CadrioRootView::CadrioRootView(CadrioHost& host, QWidget* parent)
    : ContentView(host.model(), nullptr, parent) {
    setWindowTitle(QStringLiteral("Cadrio"));
}

} // namespace tarsil::app
