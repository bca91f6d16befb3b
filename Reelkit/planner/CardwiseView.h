#pragma once

#include <memory>

#include <QWidget>

#include "planner/CardwiseFormat.h"
#include "planner/CardwiseLocale.h"

class QMenu;
class QToolButton;

namespace reelkit {

class CardwiseCamerasSection;
class CardwiseChecksSection;
class CardwiseImportView;
class CardwiseImportViewModel;
class CardwiseProjectSection;
class CardwiseTotalsSection;
class CardwiseViewModel;
class DSButton;
class DSMutedNote;
class DSPageBody;
class DSSection;
class DSSegmented;

/// The data-rate planner's page: the head with the saved-show menu, view
/// mode, naming, exports and reset; then, once the rate table is there, the
/// status line and the Project, Cameras, Totals and Checks sections, each
/// at most `contentWidth` wide. It only reads the view model and calls its
/// operations; the import sheet follows the model's pending import.
class CardwiseView : public QWidget {
    Q_OBJECT

public:
    struct Options {
        /// The widest a body section grows.
        int contentWidth = 1120;
        /// How the page writes numbers; the system locale's by default.
        CardwiseNumberStyle numberStyle = cardwiseSystemNumberStyle();
    };

    explicit CardwiseView(CardwiseViewModel& model, QWidget* parent = nullptr);
    CardwiseView(CardwiseViewModel& model, const Options& options, QWidget* parent = nullptr);
    ~CardwiseView() override;

    /// The saved-show menu as it stands; rebuilt each time it opens.
    QMenu* projectMenu() const { return m_projectMenu; }
    /// The import sheet while one is open; null otherwise.
    CardwiseImportView* importSheet() const { return m_importSheet; }

private:
    QWidget* buildHead();
    void buildBody();
    void rebuildProjectMenu();
    void refresh();
    void refreshHead();
    void followImportRequest();
    void closeImportSheet();
    void confirmReset();

    CardwiseViewModel& m_model;
    Options m_options;

    QToolButton* m_projectButton = nullptr;
    QMenu* m_projectMenu = nullptr;
    DSSegmented* m_viewMode = nullptr;
    DSSegmented* m_naming = nullptr;
    DSButton* m_csv = nullptr;
    DSButton* m_pdf = nullptr;

    DSPageBody* m_body = nullptr;
    DSMutedNote* m_loading = nullptr;
    DSSection* m_loadErrorPanel = nullptr;
    DSMutedNote* m_status = nullptr;
    CardwiseProjectSection* m_project = nullptr;
    CardwiseCamerasSection* m_cameras = nullptr;
    CardwiseTotalsSection* m_totals = nullptr;
    CardwiseChecksSection* m_checks = nullptr;

    CardwiseImportView* m_importSheet = nullptr;
    std::shared_ptr<CardwiseImportViewModel> m_importShown;
};

} // namespace reelkit
