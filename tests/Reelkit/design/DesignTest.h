#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

#include "design/DSStyle.h"

namespace reelkit::test {

/// Widget tests run with the application theme installed, inside a shown
/// top-level window so that layouts and clicks behave as on screen.
class DesignTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { DS::applyTheme(*qApp); }

    /// A shown window of `width` holding `child` in a column; returns child.
    template <class W> W* show(W* child, int width = 600) {
        host = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(child);
        layout->addStretch(1);
        host->resize(width, 400);
        host->show();
        layoutNow();
        return child;
    }

    void layoutNow() {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }

    std::unique_ptr<QWidget> host;
};

} // namespace reelkit::test
