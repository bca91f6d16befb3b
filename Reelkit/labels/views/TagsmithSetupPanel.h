/*
 * Declares the settings side of the label page, bound for its whole life to one TagsmithViewModel.
 * A tab bar and a page stack carry the tabs, and each page has its own build method. TagsmithView
 * gives the panel a fixed width of 400 beside the preview and lifts that limit when the two are
 * stacked, so the pages have to work at both widths.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QStackedWidget;

namespace reelkit {

class DSButton;
class DSCheck;
class DSInput;
class DSMutedNote;
class DSRow;
class DSSegmented;
class DSTabBar;
class TagsmithCopiesStepper;
class TagsmithViewModel;

/// Everything about a set that is not a drive, in four tabs: tape, type,
/// logo, and wording and colour; plus loading and saving set files.
class TagsmithSetupPanel : public QWidget {
    Q_OBJECT
public:
    enum class Tab { tape, type, logo, wording };
    static QString systemTextTitle();
    static QString systemCodeTitle();

    explicit TagsmithSetupPanel(TagsmithViewModel& model, QWidget* parent = nullptr);

    void setTab(Tab tab);
    // Answers from m_tab rather than from the tab bar or the page stack, so a change of tab has to
    // keep all three in step.
    Tab tab() const noexcept { return m_tab; }

    /// Every installed family, read and sorted once per process.
    static const QStringList& allFontFamilies();
    /// "MASTER → BACKUP  ·  VFX → PLATES", or the default-wording text.
    static QString roleTermsSummary(const TagsmithViewModel& model);
    /// "Black-only tape", "None" or "3 elements in red".
    static QString redElementsSummary(const TagsmithViewModel& model);

    QComboBox* mediaPicker() const { return m_media; }
    DSRow* boxNameRow() const { return m_boxNameRow; }
    DSInput* boxNameField() const { return m_boxName; }
    DSCheck* boxLabelCheck() const { return m_printBox; }
    DSMutedNote* fitNote() const { return m_fitNote; }
    QComboBox* textFontPicker() const { return m_textFont; }
    QComboBox* codeFontPicker() const { return m_codeFont; }
    DSButton* logoButton() const { return m_logoButton; }
    DSButton* removeLogoButton() const { return m_removeLogo; }
    QLabel* logoThumbnail() const { return m_thumbnail; }
    DSMutedNote* logoNote() const { return m_logoNote; }
    const std::vector<DSRow*>& logoRows() const { return m_logoRows; }
    QSlider* scaleSlider() const { return m_scale; }
    QLabel* scalePercent() const { return m_percent; }
    QPushButton* resetScaleButton() const { return m_reset; }
    QLabel* roleTermsLabel() const { return m_roleSummary; }
    QLabel* redLabel() const { return m_redSummary; }
    DSButton* redButton() const { return m_redButton; }
    /// The open popover, if any.
    QWidget* popover() const { return m_popover; }

private:
    QWidget* buildTape();
    QWidget* buildType();
    QWidget* buildLogo();
    QWidget* buildWording();
    void fillFontPicker(QComboBox* picker, const std::optional<std::string>& selection,
                        const QString& systemTitle, const QStringList& recommended);
    void openRoleTerms();
    void openRedElements();
    void showPopover(QWidget* popover, QWidget* anchor);
    void refresh();

    // Held by reference, so the model has to outlive the panel.
    TagsmithViewModel& m_model;
    Tab m_tab = Tab::tape;
    // The widget pointers have no initialisers and the accessors return them unchecked, so
    // construction has to assign each one before it is read.
    DSTabBar* m_tabBar;
    QStackedWidget* m_pages;
    QComboBox* m_media;
    DSCheck* m_printBox;
    DSRow* m_boxNameRow;
    DSInput* m_boxName;
    DSCheck* m_warning;
    TagsmithCopiesStepper* m_driveCopies;
    TagsmithCopiesStepper* m_boxCopies;
    DSCheck* m_samsung;
    DSMutedNote* m_fitNote;
    QComboBox* m_textFont;
    QComboBox* m_codeFont;
    // Two levels keep three states apart: no outer value means nothing is recorded yet, an outer
    // value with an empty inner one records that no family is chosen, and a full one records a
    // family name. A single optional could not tell the first from the second.
    std::optional<std::optional<std::string>> m_textFontShown;
    std::optional<std::optional<std::string>> m_codeFontShown;
    DSCheck* m_uppercase;
    QLabel* m_thumbnail;
    DSButton* m_logoButton;
    DSButton* m_removeLogo;
    DSMutedNote* m_logoNote;
    std::vector<DSRow*> m_logoRows;
    DSSegmented* m_placement;
    QSlider* m_scale;
    QLabel* m_percent;
    QPushButton* m_reset;
    DSCheck* m_logoDrive;
    DSCheck* m_logoBox;
    QLabel* m_roleSummary;
    QLabel* m_redSummary;
    DSButton* m_roleButton;
    DSButton* m_redButton;
    // Turns null by itself when the widget is destroyed, so popover() does not return a dangling
    // pointer.
    QPointer<QWidget> m_popover;
};

} // namespace reelkit
