#pragma once

#include <optional>
#include <string>

#include <QDialog>

#include "planner/CardwiseImportViewModel.h"

class QLabel;
class QVBoxLayout;

namespace reelkit {

class CardwiseImportPreviewList;
class CardwiseImportPreviewModel;
class CardwiseMenu;
class CardwiseStepper;
class DSButton;
class DSSegmented;
class DSMutedNote;

/// The modal sheet in which a camera list read from a spreadsheet becomes
/// planner rows: which sheet, header row and columns; a rate-table set-up
/// and card per camera type; a ticked preview with the future letters; and
/// replace-or-add. Every choice goes into the import model and everything
/// shown is read back from it. Cancel ends it with nothing; Import hands over
/// the model's result.
class CardwiseImportView : public QDialog {
    Q_OBJECT

public:
    /// `model` must outlive the sheet.
    explicit CardwiseImportView(CardwiseImportViewModel& model, QWidget* parent = nullptr);
    ~CardwiseImportView() override;

    /// What Import handed over; nothing after Cancel or while the sheet is open.
    const std::optional<CardwiseImportViewModel::Result>& result() const noexcept { return m_result; }

    /// "Import N camera(s)", "N cameras to import · …", "N type(s)".
    static QString importTitle(std::size_t cameras);
    /// `cameras`: how many the import would bring (previewEntries()).
    static QString summary(const CardwiseImportViewModel& model, std::size_t cameras);
    static QString typeCount(std::size_t types);
    /// A card's model up to its first " (".
    static QString shortCardModel(const std::string& model);

    /// Cancel: nothing is applied.
    void reject() override;

Q_SIGNALS:
    void cancelled();
    void completed(const reelkit::CardwiseImportViewModel::Result& result);

private:
    QWidget* buildHeader();
    QWidget* buildSource();
    QWidget* buildFooter();
    QWidget* labelled(const QString& caption, QWidget* control);
    QWidget* typeRow(const CardwiseImport::TypeGroup& group);
    void refreshSource();
    void refreshTypes();
    void refreshPreview();
    void importCameras();

    CardwiseImportViewModel& m_model;
    std::optional<CardwiseImportViewModel::Result> m_result;

    CardwiseMenu* m_sheetMenu = nullptr;
    QLabel* m_readingNote = nullptr;
    CardwiseStepper* m_headerStepper = nullptr;
    CardwiseMenu* m_idMenu = nullptr;
    CardwiseMenu* m_typeMenu = nullptr;
    CardwiseMenu* m_groupMenu = nullptr;
    QLabel* m_typeCount = nullptr;
    DSMutedNote* m_noRows = nullptr;
    QVBoxLayout* m_typeRows = nullptr;
    QLabel* m_summary = nullptr;
    CardwiseImportPreviewModel* m_preview = nullptr;
    CardwiseImportPreviewList* m_previewList = nullptr;
    DSSegmented* m_mode = nullptr;
    DSButton* m_import = nullptr;
};

} // namespace reelkit
