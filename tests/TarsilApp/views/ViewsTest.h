#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

#include "TarsilApp/views/AppTheme.h"
#include "design/DSStyle.h"

namespace tarsil::app::test {

/// How many shown top-level windows carry `title` (a pop-out must be one).
inline int visibleWindowsTitled(const QString& title) {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->windowTitle() == title && widget->isVisible()) ++count;
    return count;
}

/// The tool's widgets under the application's theme (as in the main window)
/// with the tool's own palette on top, inside a shown window so that layouts
/// and clicks behave as on screen.
class ViewsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { reelkit::DS::applyTheme(*qApp); }

    template <class W> W* show(W* child, int width = 600) {
        host = std::make_unique<QWidget>();
        AppTheme::apply(host.get());
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(child, 0, Qt::AlignLeft);
        layout->addStretch(1);
        host->resize(width, 400);
        host->show();
        layoutNow();
        return child;
    }

    static void layoutNow() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }

    std::unique_ptr<QWidget> host;
};

} // namespace tarsil::app::test
