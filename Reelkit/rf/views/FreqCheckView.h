#pragma once

#include <optional>

#include <QWidget>

#include "rf/FreqProfile.h"

class QFrame;
class QLabel;

namespace reelkit {

class DSPageBody;
class DSPageHead;
class DSSection;
class DSTabBar;
class FreqCheckViewModel;
class FreqScanControls;

/// The RF check page: head with "Clear All", the profile tabs and a body
/// whose sections follow the profile. Keeps no state; rebuilds its body
/// when the profile changes and refreshes on every other change.
class FreqCheckView : public QWidget {
    Q_OBJECT

public:
    explicit FreqCheckView(FreqCheckViewModel& model, QWidget* parent = nullptr);

    /// The coverage banner's text on the 6 GHz profile, if one is shown.
    static std::optional<QString> coverageBannerText(const FreqCheckViewModel& model);

    DSTabBar* profileSelector() const { return m_tabs; }
    DSPageHead* head() const { return m_head; }
    /// The body's sections, top to bottom, by object name.
    QStringList sectionNames() const;
    FreqScanControls* scanControls() const { return m_scanControls; }

private:
    void refresh();
    void rebuildBody();

    FreqCheckViewModel& m_model;
    DSPageHead* m_head;
    DSTabBar* m_tabs;
    DSPageBody* m_body;
    std::optional<FreqProfile> m_builtFor;
    QFrame* m_banner = nullptr;
    QLabel* m_bannerText = nullptr;
    FreqScanControls* m_scanControls = nullptr;
    std::vector<QWidget*> m_sections;
};

} // namespace reelkit
