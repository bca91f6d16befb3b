// The planner page with a day's real plan, at every width from the
// window's least to a wide screen: every control it shows lies wholly
// inside the containers around it, none lies over another, and each camera
// row is as tall as its wrapped lines need.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>

#include "CardwisePageFixture.h"
#include "design/DSPage.h"
#include "planner/CardwiseCameraRow.h"
#include "planner/CardwiseMenu.h"
#include "planner/CardwiseStepper.h"
#include "planner/core/CardwiseRateTable.h"

namespace reelkit {
namespace {

using namespace cardwise_test;

/// What a user sees and works: whatever takes the keyboard, buttons,
/// menus and steppers, and labels that show something.
bool isControl(const QWidget* widget) {
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return !label->text().isEmpty() || !label->pixmap().isNull();
    return widget->focusPolicy() != Qt::NoFocus || qobject_cast<const QAbstractButton*>(widget) ||
           qobject_cast<const CardwiseMenu*>(widget) || qobject_cast<const CardwiseStepper*>(widget);
}

QString describe(const QWidget* widget) {
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(widget)) text = label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) text = button->text();
    if (const auto* field = qobject_cast<const QLineEdit*>(widget)) text = field->text();
    QString name = widget->accessibleName();
    for (const QWidget* up = widget; name.isEmpty() && up; up = up->parentWidget()) name = up->objectName();
    return QStringLiteral("%1 \"%2\" (%3)").arg(QString::fromLatin1(widget->metaObject()->className()), text, name);
}

/// Controls of the page body hidden in part by a container around them
/// (the body scrolls down, so only its content's own edges count there)
/// or lying over another control.
QStringList hiddenOrCovered(QWidget* content) {
    std::vector<const QWidget*> controls;
    for (const QWidget* widget : content->findChildren<QWidget*>())
        if (widget->isVisibleTo(content) && isControl(widget) && !widget->size().isEmpty()) controls.push_back(widget);
    const auto rectOf = [content](const QWidget* widget) {
        return QRect(widget->mapTo(content, QPoint(0, 0)), widget->size());
    };
    QStringList found;
    for (const QWidget* control : controls) {
        const QRect rect = rectOf(control);
        for (const QWidget* parent = control->parentWidget(); parent; parent = parent->parentWidget()) {
            const QRect area = parent == content ? content->rect() : rectOf(parent);
            if (!area.contains(rect)) {
                found << QStringLiteral("%1 at %2,%3 %4x%5 is cut by %6 (%7x%8)")
                             .arg(describe(control))
                             .arg(rect.x())
                             .arg(rect.y())
                             .arg(rect.width())
                             .arg(rect.height())
                             .arg(describe(parent))
                             .arg(area.width())
                             .arg(area.height());
                break;
            }
            if (parent == content) break;
        }
    }
    std::vector<QRect> rects;
    for (const QWidget* control : controls) rects.push_back(rectOf(control));
    for (std::size_t i = 0; i < controls.size(); ++i)
        for (std::size_t j = i + 1; j < controls.size(); ++j) {
            if (!rects[i].intersects(rects[j])) continue;
            const QWidget* a = controls[i];
            const QWidget* b = controls[j];
            if (!a->isAncestorOf(b) && !b->isAncestorOf(a))
                found << QStringLiteral("%1 and %2 overlap").arg(describe(a), describe(b));
        }
    return found;
}

/// Lines of a row shorter than their wrapped items need.
QStringList shortLines(QWidget* content) {
    QStringList found;
    for (const auto* row : content->findChildren<CardwiseCameraRow*>()) {
        if (!row->isVisibleTo(content)) continue;
        for (const char* name : {"formatLine", "cardLine", "readout"}) {
            const auto* line = row->findChild<QWidget*>(QLatin1String(name));
            if (!line || !line->isVisibleTo(content) || !line->layout()) continue;
            const int needed = line->layout()->heightForWidth(line->width());
            if (line->height() < needed)
                found << QStringLiteral("%1 of %2 is %3 high, its items need %4")
                             .arg(QLatin1String(name), row->findChild<QWidget*>(QStringLiteral("camera"))->accessibleName())
                             .arg(line->height())
                             .arg(needed);
        }
    }
    return found;
}

/// Lets the layouts finish what a resize set off.
void settle(QWidget& view) {
    const auto geometries = [&view] {
        std::vector<QRect> all;
        for (const QWidget* widget : view.findChildren<QWidget*>()) all.push_back(widget->geometry());
        return all;
    };
    // A section that stacks its columns asks its page for a new height
    // from the event loop; three quiet passes in a row is settled.
    for (int pass = 0, quiet = 0; pass < 20 && quiet < 3; ++pass) {
        const auto before = geometries();
        QApplication::processEvents();
        quiet = geometries() == before ? quiet + 1 : 0;
    }
}

/// The plan a DIT brings to a two-unit day: a Mini LF in open gate, an FX3
/// at 59.94, a VariCam LT in 2K and a second FX3 at a frame rate the rate
/// table has no rate for; six shows, one of them long.
void planTheDay(CardwiseViewModel& model, CardwiseViewMode mode) {
    model.setViewMode(mode);
    for (int i = 0; i < 4; ++i) model.addCamera();
    const auto entries = model.settings().entries;
    ASSERT_EQ(entries.size(), 4u);
    struct Camera {
        const char* camera;
        const char* mode;
        const char* raster;
        const char* codec;
        const char* quality;
        std::optional<double> fps;
    };
    const Camera cameras[] = {
        {"arri-alexa-mini-lf", "arri-mini-lf-45k-3x2", "4.5K LF 3:2 Open Gate - 4.5K (4448x3096)", "ARRIRAW", "Uncompressed", {}},
        {"fx3", "fx3-ff-4k-uhd-16-9", "UHD 3840x2160", "XAVC-HS", "100M", 59.94},
        {"panasonic-varicam-lt", "vclt-s35-4k-17-9", "2K 2048x1080", "ProRes 4444 XQ", "Default", {}},
        {"fx3", "fx3-ff-4k-uhd-16-9", "UHD 3840x2160", "XAVC-HS", "200M", 48},
    };
    const char* names[] = {"MAIN UNIT A", "MAIN UNIT B", "SPLINTER", "CRASH CAM"};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& c = cameras[i];
        const auto& id = entries[i].id;
        model.setCamera(id, c.camera);
        model.setFormat(id, CardwiseRecordingFormat{std::string(c.mode), c.raster});
        model.setCodec(id, c.codec);
        model.setQuality(id, c.quality);
        model.setFPSOverride(id, c.fps);
        if (mode == CardwiseViewMode::perCamera) {
            model.setLabel(id, std::string(1, char('A' + i)));
            model.setName(id, names[i]);
        }
    }
    for (int show = 2; show <= 6; ++show) model.addShow();
    model.renameShow(0, "Day 1 — Harbour exteriors, lighthouse and the long pier at dusk");
    model.setShowTRT(0, 10000);
}

TEST(CardwisePageFitTest, EveryControlOfADaysPlanIsWhollyShownAtEveryWidth) {
    for (const auto mode : {CardwiseViewMode::perCamera, CardwiseViewMode::grouped}) {
        SCOPED_TRACE(mode == CardwiseViewMode::perCamera ? "per camera" : "grouped");
        PageFixture page(shippedTable());
        planTheDay(*page.model, mode);
        const auto& rate = page.model->result()->entries;
        ASSERT_EQ(rate.size(), 4u);
        ASSERT_TRUE(rate[0].rate && rate[1].rate && rate[2].rate) << "the first three rows have rates";
        ASSERT_FALSE(rate[3].rate) << "the last row's frame rate has none";
        page.view->show();
        auto* body = page.view->findChild<DSPageBody*>();
        ASSERT_NE(body, nullptr);
        // The widths a user meets, and every 80 pixels between.
        std::vector<int> widths{800, 1100, 1280, 1500, 1600, 1700, 1920};
        for (int width = 840; width < 1920; width += 80) widths.push_back(width);
        for (const int width : widths) {
            SCOPED_TRACE(width);
            page.view->resize(width, 850);
            settle(*page.view);
            const QStringList faults = hiddenOrCovered(body->content()) + shortLines(body->content());
            EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
            if (width == 800 || width == 1280 || width == 1920)
                page.savePNG(QStringLiteral("planner-fit-%1-%2.png")
                                 .arg(mode == CardwiseViewMode::perCamera ? "per-camera" : "grouped")
                                 .arg(width));
        }
    }
}

} // namespace
} // namespace reelkit
