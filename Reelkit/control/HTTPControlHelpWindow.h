#pragma once

#include <QScrollArea>
#include <QString>

namespace reelkit {

/// The control server's help page: what it is for, its address and routes,
/// setting up Bitfocus Companion, curl commands for a first test,
/// troubleshooting and safety notes. Static text: the address and port are
/// the defaults, whatever the settings hold.
class HTTPControlHelpView : public QScrollArea {
    Q_OBJECT

public:
    explicit HTTPControlHelpView(QWidget* parent = nullptr);
};

/// The one help window of the control server. Main thread only.
namespace HTTPControlHelpWindow {

/// The window's identifier (its object name): the application's reverse-DNS
/// identifier + ".HTTPControlHelp".
QString identifier();

/// Shows the help window: the open one (or the closed one, which is kept)
/// brought to the front as it is, else a new one, 620 by 720, centred.
/// Returns the window.
QWidget* present();

} // namespace HTTPControlHelpWindow
} // namespace reelkit
