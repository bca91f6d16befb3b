#pragma once

#include <span>
#include <vector>

#include <QWidget>

#include "calculators/ExposureCameraPreset.h"

class QHBoxLayout;
class QPushButton;

namespace reelkit {

/// One chip per base EI of a camera body ("EI 800", its label as help), or
/// the note "Manual EI" when the body offers none. A click emits `applied`;
/// chips have no selected state.
class ExposureDefaultEICell : public QWidget {
    Q_OBJECT

public:
    explicit ExposureDefaultEICell(QWidget* parent = nullptr);
    void setOptions(std::span<const ExposureDefaultEI> options);
    /// The chips in order; empty while the note shows.
    std::vector<QPushButton*> chips() const;

Q_SIGNALS:
    void applied(const reelkit::ExposureDefaultEI& option);

private:
    QHBoxLayout* m_row;
    std::vector<ExposureDefaultEI> m_options;
    bool m_built = false;
};

} // namespace reelkit
