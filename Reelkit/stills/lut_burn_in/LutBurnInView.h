#pragma once

#include <functional>

#include <QString>
#include <QWidget>

namespace reelkit {

class LutBurnInViewModel;
class LutBurnInListColumn;
class LutBurnInLUTSection;
class LutBurnInColorSpaceSection;
class LutBurnInNamingSection;
class WatchFolderSection;
class LutBurnInOutputBar;
class DSPageBody;
class DSSideBySide;

/// The LUT burn-in page: the stills to bake on the left, the LUT, colour
/// space, naming and watch-folder sections on the right, the output bar
/// along the bottom. It shows what the view model holds and hands every
/// user action to it. Main thread only.
class LutBurnInView : public QWidget {
    Q_OBJECT

public:
    /// Asks the user to confirm a reset (title, message); a modal alert
    /// when empty.
    using Confirm = std::function<bool(const QString& title, const QString& message)>;

    /// `model` must outlive the page.
    explicit LutBurnInView(LutBurnInViewModel& model, Confirm confirmReset = {},
                           QWidget* parent = nullptr);

    /// @name The parts, for tests
    /// @{
    LutBurnInListColumn* listColumn() const { return m_list; }
    LutBurnInLUTSection* lutSection() const { return m_lut; }
    LutBurnInColorSpaceSection* colorSpaceSection() const { return m_colorSpace; }
    LutBurnInNamingSection* namingSection() const { return m_naming; }
    WatchFolderSection* watchSection() const { return m_watch; }
    LutBurnInOutputBar* outputBar() const { return m_bar; }

    /// The list and the settings, side by side or stacked.
    DSSideBySide* columns() const { return m_columns; }
    /// @}

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshWatch();
    /// Stacks the list above the settings where the settings would not have
    /// their width beside it.
    void fitColumns();

    LutBurnInViewModel& m_model;
    DSSideBySide* m_columns;
    DSPageBody* m_scroll;
    LutBurnInListColumn* m_list;
    LutBurnInLUTSection* m_lut;
    LutBurnInColorSpaceSection* m_colorSpace;
    LutBurnInNamingSection* m_naming;
    WatchFolderSection* m_watch;
    LutBurnInOutputBar* m_bar;
};

} // namespace reelkit
