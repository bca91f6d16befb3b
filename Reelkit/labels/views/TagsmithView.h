#pragma once

#include <QWidget>

class QBoxLayout;
class QLabel;
class QScrollArea;

namespace reelkit {

class DSStatePill;
class TagsmithDrivesPanel;
class TagsmithPreviewPanel;
class TagsmithPrintBar;
class TagsmithSetupPanel;
class TagsmithViewModel;

/// The drive-label page: head with the drive count, the project strip, a
/// scrolling body with the preview, setup and drives panels, and the print
/// bar pinned below. Reads the view model only.
class TagsmithView : public QWidget {
    Q_OBJECT
public:
    static constexpr int sideBySideWidth = 1040;
    static constexpr int singleLineRowsWidth = 1180;
    static constexpr int setupWidth = 400;

    explicit TagsmithView(TagsmithViewModel& model, QWidget* parent = nullptr);

    /// Lays the body out for a scroll area `width` points wide.
    void applyContentWidth(int width);
    int contentWidth() const noexcept { return m_contentWidth; }
    bool isSideBySide() const noexcept { return m_sideBySide; }

    DSStatePill* drivesPill() const { return m_pill; }
    QScrollArea* body() const { return m_body; }
    TagsmithPreviewPanel* previewPanel() const { return m_preview; }
    TagsmithSetupPanel* setupPanel() const { return m_setup; }
    TagsmithDrivesPanel* drivesPanel() const { return m_drives; }
    /// The value of the project strip's field `label` ("Project", "Date", …).
    QString projectField(const QString& label) const;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    TagsmithViewModel& m_model;
    DSStatePill* m_pill;
    QScrollArea* m_body;
    QBoxLayout* m_topRow;
    TagsmithPreviewPanel* m_preview;
    TagsmithSetupPanel* m_setup;
    TagsmithDrivesPanel* m_drives;
    TagsmithPrintBar* m_printBar;
    std::vector<std::pair<QString, QLabel*>> m_fields;
    int m_contentWidth = 1200;
    bool m_sideBySide = true;
};

} // namespace reelkit
