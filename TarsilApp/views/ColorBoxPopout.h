#pragma once

#include <QWidget>

#include "TarsilApp/views/PreviewPopout.h"

class QLabel;
class QPushButton;
class QToolButton;

namespace tarsil::app {

class ColorBoxBoostRow;
class ColorBoxCompositeView;
class ColorBoxPlacementRows;
class ColorBoxReferenceRow;

/// The colour-box pop-out's content: zoom controls and the full-screen
/// button over the zoomable composite, then the full-width placement rows
/// beside the boost and reference rows.
class ColorBoxPopoutRoot : public QWidget {
    Q_OBJECT

public:
    /// `model` must outlive the view.
    explicit ColorBoxPopoutRoot(ProjectViewModel& model, QWidget* parent = nullptr);

    QToolButton* zoomOutButton() const { return m_zoomOut; }
    QToolButton* zoomInButton() const { return m_zoomIn; }
    QPushButton* fitButton() const { return m_fit; }
    QLabel* zoomReadout() const { return m_zoomReadout; }
    QToolButton* fullScreenButton() const { return m_fullScreen; }
    ColorBoxCompositeView* composite() const { return m_composite; }
    ColorBoxPlacementRows* placement() const { return m_placement; }

private:
    void refresh();

    ProjectViewModel& m_model;
    QToolButton* m_zoomOut = nullptr;
    QLabel* m_zoomReadout = nullptr;
    QToolButton* m_zoomIn = nullptr;
    QPushButton* m_fit = nullptr;
    QToolButton* m_fullScreen = nullptr;
    ColorBoxCompositeView* m_composite = nullptr;
    ColorBoxPlacementRows* m_placement = nullptr;
};

/// The colour-box composite in a window of its own ("ColorBox Composite
/// Preview"), at least 960 x 720. Closing it returns the zoom to fit.
class ColorBoxPopoutController : public PopoutWindowController {
    Q_OBJECT

public:
    /// The process's one instance, made on first use and kept until the
    /// application object goes (its window is closed before that).
    static ColorBoxPopoutController& shared();

    explicit ColorBoxPopoutController(QObject* parent = nullptr);
    /// The content of the open window.
    ColorBoxPopoutRoot* root() const;

protected:
    QWidget* makeContent(ProjectViewModel& model) override;
    void setOpenFlag(ProjectViewModel& model, bool open) override;
    void didClose(ProjectViewModel& model) override;
};

} // namespace tarsil::app
