#pragma once

#include <memory>
#include <string>
#include <vector>

#include "design/DSSection.h"
#include "planner/CardwiseFormat.h"
#include "planner/core/CardwiseModel.h"

class QLabel;
class QToolButton;

namespace reelkit {

class CardwiseMenu;
class CardwiseNumberField;
class CardwiseRateTable;
class CardwiseStepper;
class CardwiseViewModel;
class DSInput;
class DSSegmented;
struct CardwiseResult;

/// The editor and read-out of one camera row: identity, camera, format,
/// codec, quality, frame rate, cards, spares and roll, then the row's
/// figures. It keeps no planner state: every control calls the model with
/// the row's id, and setEntry() shows what the model stored. The page keeps
/// one row per entry id and updates it in place, so a field being typed in
/// keeps its focus and caret while the plan is recomputed; a text is written
/// only when it differs from what is shown.
class CardwiseCameraRow : public DSSubcard {
    Q_OBJECT

public:
    CardwiseCameraRow(CardwiseViewModel& model, const CardwiseEntry& entry,
                      std::shared_ptr<const CardwiseRateTable> table, const CardwiseNumberStyle& style,
                      QWidget* parent = nullptr);
    ~CardwiseCameraRow() override;

    const Uuid& entryID() const noexcept { return m_entry.id; }
    /// Shows `entry` (the same id) with its figures from `result`, which may
    /// be null or lack the row: then there is no read-out line.
    void setEntry(const CardwiseEntry& entry, const CardwiseResult* result);
    void setTable(std::shared_ptr<const CardwiseRateTable> table);

private:
    struct Cell {
        QWidget* box = nullptr;
        QLabel* caption = nullptr;
        QLabel* value = nullptr;
    };

    QWidget* buildFormatLine();
    QWidget* buildCardLine();
    QWidget* buildReadoutLine();
    Cell addCell(const char* name);
    void refreshIdentity();
    void refreshFormatLine();
    void refreshCardLine(double fps);
    void refreshReadout(const CardwiseEntryResult* result);
    std::string cardLabel(const CardwiseCard& card, const CardwiseRate* rate) const;
    std::string number(double x, int places) const;

    CardwiseViewModel& m_model;
    CardwiseEntry m_entry;
    std::shared_ptr<const CardwiseRateTable> m_table;
    CardwiseNumberStyle m_style;
    std::vector<CardwiseRecordingFormat> m_formats;

    DSInput* m_label = nullptr;
    DSInput* m_name = nullptr;
    CardwiseStepper* m_quantity = nullptr;
    CardwiseMenu* m_camera = nullptr;
    CardwiseMenu* m_format = nullptr;
    CardwiseMenu* m_codec = nullptr;
    CardwiseMenu* m_quality = nullptr;
    CardwiseMenu* m_fps = nullptr;
    QToolButton* m_duplicate = nullptr;
    QToolButton* m_remove = nullptr;
    CardwiseMenu* m_slotA = nullptr;
    CardwiseMenu* m_slotB = nullptr;
    DSSegmented* m_mode = nullptr;
    CardwiseStepper* m_spares = nullptr;
    CardwiseNumberField* m_roll = nullptr;
    QWidget* m_readout = nullptr;
    Cell m_rate;
    Cell m_perShow;
    Cell m_rowTotal;
    Cell m_perCard;
    Cell m_cards;
    Cell m_names;
    QLabel* m_issue = nullptr;
};

} // namespace reelkit
