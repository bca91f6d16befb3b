#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace reelkit {

class DSButton;
class DSElidedLabel;
class DSSection;
class MHLVerifyFilesSection;
class MHLVerifyScopesSection;
class MHLVerifyViewModel;

/// The MHL verify page: Target, Progress while a run is under way, Scopes
/// and Files while a report exists, Compare and Output. Everything shown is
/// read from the view model; every control calls one of its operations.
/// `model` must outlive the page.
class MHLVerifyView : public QWidget {
    Q_OBJECT

public:
    explicit MHLVerifyView(MHLVerifyViewModel& model, QWidget* parent = nullptr);

    /// Where the comparison list stops; the saved report has the rest.
    static constexpr int maxListedDifferences = 500;

private:
    QWidget* buildTarget();
    QWidget* buildProgress();
    QWidget* buildCompare();
    void refreshTarget();
    void refreshProgress();
    void refreshResults();
    void refreshCompare();

    MHLVerifyViewModel& m_model;
    DSElidedLabel* m_path = nullptr;
    DSButton* m_choose = nullptr;
    DSButton* m_cancel = nullptr;
    DSButton* m_verify = nullptr;
    QComboBox* m_format = nullptr;
    DSButton* m_seal = nullptr;
    DSSection* m_progressSection = nullptr;
    QProgressBar* m_progressBar = nullptr;
    DSElidedLabel* m_progressText = nullptr;
    MHLVerifyScopesSection* m_scopes = nullptr;
    MHLVerifyFilesSection* m_files = nullptr;
    QLabel* m_compareVerdict = nullptr;
    DSElidedLabel* m_sideA = nullptr;
    DSElidedLabel* m_sideB = nullptr;
    DSButton* m_compare = nullptr;
    DSButton* m_saveCompare = nullptr;
    QLabel* m_compareError = nullptr;
    QVBoxLayout* m_compareColumn = nullptr;
    QWidget* m_compareResults = nullptr;
};

} // namespace reelkit
