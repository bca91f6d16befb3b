#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QStaticText>
#include <QScrollArea>
#include <QTimer>
#include <QWidget>

#include <map>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "multi_ping/views/MultiPingTileLayout.h"
#include "platform/Uuid.h"

namespace reelkit {

class MultiPingBlinkClock;
class MultiPingViewModel;
struct MultiPingDevice;
struct MultiPingTileStyle;

/// The painted tiles of the wall: one widget, no widget per tile; a change
/// of one device repaints its tile's rectangle only, in batches; results
/// under a sort by a live column re-sort the tiles with that batch, and
/// only tiles that now show another device are repainted. Each tile is an
/// accessible child labelled "name, host, status".
class MultiPingTileCanvas : public QWidget {
    Q_OBJECT
public:
    MultiPingTileCanvas(MultiPingViewModel& viewModel, MultiPingBlinkClock& clock,
                        QWidget* parent = nullptr);
    ~MultiPingTileCanvas() override;

    void setFit(const MultiPingTileLayout::Fit& fit);
    const MultiPingTileLayout::Fit& fit() const { return m_fit; }
    int tileCount() const { return static_cast<int>(m_order.size()); }
    /// The device of tile `index`, in display order; null outside.
    const MultiPingDevice* deviceAt(int index) const;
    QRectF tileRect(int index) const;
    int tileAt(const QPoint& point) const;
    /// Hover text: name, host and status (and latency) two spaces apart,
    /// the last error on a second line; marked up to show as typed.
    static QString toolTip(const MultiPingDevice& device, bool terminal);
    /// The accessible label of a tile.
    QString accessibleLabel(int index) const;
    bool isSelected(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    friend class MultiPingTileWallAccessible;
    void rebuild();
    void onDeviceChanged(const Uuid& id);
    void scheduleResort();
    /// Re-sorts; tiles that now show another device join the dirty region.
    void resort();
    void markDirty(int index);
    void flushRepaint();
    void repaintTile(const Uuid& id);
    void repaintBlinking();
    void refreshBlinking();
    bool blinks(const MultiPingDevice& device) const;
    struct TextStyle;
    /// `styles`: the paint's name and host text styles.
    void paintTile(QPainter& painter, int index, const TextStyle* styles) const;
    void drawTile(QPainter& painter, const MultiPingDevice& device, const QRectF& rect,
                  const MultiPingTileStyle& style, const QColor& border, double borderWidth,
                  const TextStyle* styles) const;

    struct TileImage {
        /// Everything the image shows: the tile's offset within its pixels,
        /// size and scale, texts, colours, border and text sizes.
        struct Key {
            double dx = 0, dy = 0, width = 0, height = 0, ratio = 0;
            std::string name, host;
            QRgb fill = 0, nameColor = 0, hostColor = 0, border = 0;
            double borderWidth = 0, nameSize = 0, hostSize = 0;
            bool terminal = false;
            friend bool operator==(const Key&, const Key&) = default;
        };
        Key key;
        QPixmap image;
    };
    /// A tile's name and host laid out once: fitting, eliding and shaping
    /// them is most of a tile's drawing, and they change far less often
    /// than its colours.
    struct TileText {
        QString name;
        QString host;
        double width = 0;
        double nameSize = 0;
        double hostSize = 0;
        bool terminal = false;
        QFont nameFont;
        QFont hostFont;
        QStaticText nameText;
        QStaticText hostText;
        double nameHeight = 0;
        double hostHeight = 0;
    };
    const TileText& tileText(const MultiPingDevice& device, double width, const TextStyle* styles) const;

    MultiPingViewModel& m_viewModel;
    MultiPingBlinkClock& m_clock;
    MultiPingTileLayout::Fit m_fit;
    std::vector<Uuid> m_order;
    std::vector<std::size_t> m_positions; ///< index into the view model's devices
    std::vector<std::pair<std::string, std::string>> m_keys; ///< name and host as sorted
    std::map<Uuid::Bytes, int> m_indexOf;
    std::set<Uuid::Bytes> m_blinking;
    std::optional<Uuid> m_selected;
    bool m_resortPending = false;
    /// Results arrived under a live sort; the next batch re-sorts.
    bool m_liveResortPending = false;
    /// Tiles changed by results, painted together a moment later. Kept as
    /// indexes: joining hundreds of rectangles into a region one by one
    /// costs far more than painting them.
    std::vector<int> m_dirtyTiles;
    std::vector<char> m_tileIsDirty;
    QTimer m_repaint;
    /// Each device's tile as last drawn, unless it blinks.
    mutable std::map<Uuid::Bytes, TileImage> m_tileImages;
    mutable std::map<Uuid::Bytes, TileText> m_tileTexts;
};

/// The tile wall: every device as a status tile filling the area, or small
/// fixed tiles in a scrolling grid when they would be too small; "NO
/// DEVICES LOADED" without devices. Reads the look, the dark tiles and
/// compact mode from the view model's settings.
class MultiPingTileGridView : public QWidget {
    Q_OBJECT
public:
    explicit MultiPingTileGridView(MultiPingViewModel& viewModel, QWidget* parent = nullptr,
                                   MultiPingBlinkClock* clock = nullptr);

    MultiPingTileCanvas* canvas() const { return m_canvas; }
    QScrollArea* scrollArea() const { return m_scroll; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void relayout();

    MultiPingViewModel& m_viewModel;
    QScrollArea* m_scroll;
    MultiPingTileCanvas* m_canvas;
};

} // namespace reelkit
