#pragma once

// What the stills page tests share: a view model on a private store, small
// synthetic stills (letterboxed, pillarboxed, rotated, transparent) and
// PNGs of widgets saved into the build folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include "StillsTestImages.h"
#include "core/SettingsStore.h"
#include "design/DSStyle.h"
#include "platform/QtText.h"
#include "platform/UserDefaults.h"
#include "stills/FrameExtractViewModel.h"
#include "support/FakeDialogService.h"
#include "support/TempDir.h"

namespace reelkit::test::stills {

/// A colourful picture of `width` × `height` with black bands of the given
/// rows and columns, so that the crop box is easy to see in a PNG.
inline QImage pagePicture(int width, int height, int top, int bottom, int left, int right,
                          QImage::Format format = QImage::Format_RGB32) {
    QImage image(width, height, format);
    image.fill(Qt::black);
    QPainter painter(&image);
    const QRect content(left, top, width - left - right, height - top - bottom);
    QLinearGradient sky(content.topLeft(), content.bottomRight());
    sky.setColorAt(0, QColor(70, 120, 190));
    sky.setColorAt(1, QColor(220, 160, 90));
    painter.fillRect(content, sky);
    painter.setBrush(QColor(40, 90, 60));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(content.center()), content.width() / 5.0, content.height() / 4.0);
    return image;
}

/// A picture whose margins are fully transparent rather than black.
inline QImage transparentMargins(int width, int height, int margin) {
    QImage image = pagePicture(width, height, margin, margin, margin, margin, QImage::Format_ARGB32);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    const QColor clear(0, 0, 0, 0);
    painter.fillRect(0, 0, width, margin, clear);
    painter.fillRect(0, height - margin, width, margin, clear);
    painter.fillRect(0, 0, margin, height, clear);
    painter.fillRect(width - margin, 0, margin, height, clear);
    return image;
}

/// Pumps the event loop until `ready` holds; false after 20 s.
inline bool waitUntil(const std::function<bool()>& ready) {
    QElapsedTimer timer;
    timer.start();
    while (!ready()) {
        if (timer.elapsed() > 20'000) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    QCoreApplication::processEvents();
    return true;
}

/// Saves `widget` as `name` in the build folder of these tests.
inline void savePNG(QWidget& widget, const std::string& name) {
    QCoreApplication::processEvents();
    // Rows replaced by a refresh go at the next turn of a running event
    // loop; here they would still be drawn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QString file = QDir(QStringLiteral(REELKIT_TEST_OUTPUT_DIR)).filePath(qs(name));
    EXPECT_TRUE(widget.grab().save(file)) << file.toStdString();
}

class StillsPageFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { DS::applyTheme(*qApp); }

    TempDir dir;
    MemoryUserDefaults defaults;
    SettingsStore store{defaults, SettingsStore::Locations{dir / "support", dir / "home"}};
    FakeDialogService dialogs;
    std::unique_ptr<FrameExtractViewModel> model;

    /// Makes the model; `options` may hold a stand-in processor.
    void makeModel(FrameExtractViewModel::Options options = {}) {
        model = std::make_unique<FrameExtractViewModel>(store, dialogs, std::move(options));
    }

    void edit(const std::function<void(FrameExtractSettings&)>& change) {
        FrameExtractSettings settings = model->settings();
        change(settings);
        model->setSettings(settings);
        QCoreApplication::processEvents();
    }

    /// Lists `file`, waits for its size to be read and selects it.
    const FrameExtractJob& addAndSelect(const std::filesystem::path& file) {
        const std::size_t before = model->jobs().size();
        model->addFiles({file});
        EXPECT_TRUE(waitUntil([&] {
            return model->jobs().size() == before + 1 && model->jobs().back().pixelSize.has_value();
        })) << file;
        model->setSelectedJobID(model->jobs().back().id);
        QCoreApplication::processEvents();
        return model->jobs().back();
    }

    std::filesystem::path letterboxed(const std::string& name = "letterbox.png") {
        return save(pagePicture(640, 360, 60, 60, 0, 0), dir / name, "png");
    }
    std::filesystem::path pillarboxed(const std::string& name = "pillarbox.png") {
        return save(pagePicture(640, 360, 0, 0, 100, 100), dir / name, "png");
    }
    std::filesystem::path transparent(const std::string& name = "transparent.png") {
        return save(transparentMargins(480, 320, 40), dir / name, "png");
    }
    /// A letterboxed landscape JPEG tagged to be shown turned a quarter
    /// (orientation 6); nothing without exiftool.
    std::optional<std::filesystem::path> rotated(const std::string& name = "rotated.jpg") {
        const auto file = save(pagePicture(640, 320, 50, 50, 0, 0), dir / name, "jpeg");
        const auto tagged = runTool("exiftool", {"-overwrite_original", "-Orientation#=6", file.string()});
        if (!tagged || tagged->exitCode != 0) return std::nullopt;
        return file;
    }
};

} // namespace reelkit::test::stills
