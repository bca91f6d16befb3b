#pragma once

#include <functional>

#include <QString>
#include <QWidget>

namespace reelkit {

class DivodAzeriViewModel;
class DivodAzeriListColumn;
class DivodAzeriLUTSection;
class DivodAzeriColorSpaceSection;
class DivodAzeriNamingSection;
class WatchFolderSection;
class DivodAzeriOutputBar;

/// The LUT burn-in page: the stills to bake on the left, the LUT, colour
/// space, naming and watch-folder sections on the right, the output bar
/// along the bottom. It shows what the view model holds and hands every
/// user action to it. Main thread only.
class DivodAzeriView : public QWidget {
    Q_OBJECT

public:
    /// Asks the user to confirm a reset (title, message); a modal alert
    /// when empty.
    using Confirm = std::function<bool(const QString& title, const QString& message)>;

    /// `model` must outlive the page.
    explicit DivodAzeriView(DivodAzeriViewModel& model, Confirm confirmReset = {}, QWidget* parent = nullptr);

    /// @name The parts, for tests
    /// @{
    DivodAzeriListColumn* listColumn() const { return m_list; }
    DivodAzeriLUTSection* lutSection() const { return m_lut; }
    DivodAzeriColorSpaceSection* colorSpaceSection() const { return m_colorSpace; }
    DivodAzeriNamingSection* namingSection() const { return m_naming; }
    WatchFolderSection* watchSection() const { return m_watch; }
    DivodAzeriOutputBar* outputBar() const { return m_bar; }
    /// @}

private:
    void refreshWatch();

    DivodAzeriViewModel& m_model;
    DivodAzeriListColumn* m_list;
    DivodAzeriLUTSection* m_lut;
    DivodAzeriColorSpaceSection* m_colorSpace;
    DivodAzeriNamingSection* m_naming;
    WatchFolderSection* m_watch;
    DivodAzeriOutputBar* m_bar;
};

} // namespace reelkit
