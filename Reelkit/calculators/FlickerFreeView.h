#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace reelkit {

class CountryMenu;
class DSMutedNote;
class FlickerFreeField;
class FlickerFreeViewModel;
class FlickerSourceMenu;

/// The flicker-free page: a frame rate, a country and a mains source in,
/// the flicker-free shutter angles (or why there are none) out. It keeps no
/// state: every redraw reads the view model, every control calls it.
/// `model` must outlive the page.
class FlickerFreeView : public QWidget {
    Q_OBJECT

public:
    /// Where each section stops in a wide window.
    static constexpr int contentWidth = 780;

    explicit FlickerFreeView(FlickerFreeViewModel& model, QWidget* parent = nullptr);

private:
    QWidget* buildInputs();
    QWidget* buildResults();
    void refresh();
    void refreshResults();

    FlickerFreeViewModel& m_model;
    FlickerFreeField* m_fps = nullptr;
    CountryMenu* m_country = nullptr;
    FlickerSourceMenu* m_source = nullptr;
    DSMutedNote* m_regionNote = nullptr;
    QVBoxLayout* m_results = nullptr;
};

} // namespace reelkit
