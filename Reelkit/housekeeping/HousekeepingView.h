#pragma once

#include <QWidget>

#include "watch/WatchFolderControls.h"

namespace reelkit {

class DSButton;
class DSCheck;
class DSElidedLabel;
class DSInput;
class DSTabBar;
class HousekeepingViewModel;
class WatchFolderSection;

/// The housekeeping page: three tabs (DRX, CDL, proxies), each with its
/// folder, run button, options and log; the DRX tab also holds the watch
/// folder. Keeps only the shown tab.
class HousekeepingView : public QWidget {
    Q_OBJECT

public:
    enum class Tab { drx, cdl, proxies };

    /// `model` must outlive the page.
    /// @param confirmReset the watch history's reset confirmation; a modal alert when empty.
    explicit HousekeepingView(HousekeepingViewModel& model, WatchFolderControls::Confirm confirmReset = {},
                              QWidget* parent = nullptr);

    Tab activeTab() const noexcept { return m_tab; }
    void selectTab(Tab tab);
    /// The content of one tab (shown or not).
    QWidget* tabContent(Tab tab) const { return m_tabs[static_cast<int>(tab)].content; }

private:
    struct TabControls {
        QWidget* content = nullptr;
        DSElidedLabel* folder = nullptr;
        DSButton* run = nullptr;
        DSButton* clearDirs = nullptr;
    };

    QWidget* buildTab(Tab tab);
    QWidget* buildDirectory(Tab tab);
    QWidget* buildCdlOptions();
    QWidget* buildProxyOptions();
    QWidget* buildWatch();
    QWidget* buildOutput(Tab tab);
    void refresh();
    void refreshWatch();

    HousekeepingViewModel& m_model;
    WatchFolderControls::Confirm m_confirmReset;
    Tab m_tab = Tab::drx;
    DSTabBar* m_tabBar = nullptr;
    TabControls m_tabs[3];
    DSCheck* m_keepOriginal = nullptr;
    DSCheck* m_customSuffix = nullptr;
    DSInput* m_suffix = nullptr;
    QWidget* m_suffixNote = nullptr;
    WatchFolderSection* m_watch = nullptr;
};

} // namespace reelkit
