#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include "control/HTTPControlHelpWindow.h"

namespace reelkit {
namespace {

class HTTPControlHelpWindowTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == HTTPControlHelpWindow::identifier()) delete widget;
    }

    static int helpWindows() {
        int count = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            count += widget->objectName() == HTTPControlHelpWindow::identifier() ? 1 : 0;
        return count;
    }
};

TEST_F(HTTPControlHelpWindowTest, OneWindowIsReusedEvenAfterItWasClosed) {
    QWidget* first = HTTPControlHelpWindow::present();
    EXPECT_TRUE(HTTPControlHelpWindow::identifier().endsWith(".HTTPControlHelp"));
    EXPECT_EQ(first->windowTitle(), "Reelkit \u2014 HTTP Control Server Help");
    EXPECT_EQ(first->size(), QSize(620, 720));
    EXPECT_TRUE(first->isVisible());

    first->resize(700, 500);
    EXPECT_EQ(HTTPControlHelpWindow::present(), first);
    EXPECT_EQ(first->size(), QSize(700, 500));
    first->close();
    EXPECT_EQ(HTTPControlHelpWindow::present(), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(helpWindows(), 1);
}

TEST_F(HTTPControlHelpWindowTest, ThePageShowsTheFixedAddressCommandsAsPlainText) {
    HTTPControlHelpView view;
    QStringList texts;
    for (const QLabel* label : view.findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        texts.push_back(label->text());
    }
    EXPECT_TRUE(
        texts.contains("curl http://127.0.0.1:32132/health\ncurl http://127.0.0.1:32132/status\n"
                       "curl http://127.0.0.1:32132/control/buttons\n"
                       "curl -i http://127.0.0.1:32132/button/sync1\n"
                       "curl -i http://127.0.0.1:32132/button/sync2\n"
                       "curl -i http://127.0.0.1:32132/button/sync3\n"
                       "curl -X POST http://127.0.0.1:32132/button/sync1\n"
                       "curl -X POST http://127.0.0.1:32132/button/sync2\n"
                       "curl -X POST http://127.0.0.1:32132/button/sync3"));
    EXPECT_TRUE(texts.contains("GET  /health\nGET  /status\nGET  /commands\nGET  /control/buttons\n"
                               "GET  /button/sync1\nGET  /button/sync2\nGET  /button/sync3\n"
                               "POST /button/sync1\nPOST /button/sync2\nPOST /button/sync3\n"
                               "POST /command/<name>"));
    EXPECT_TRUE(texts.contains("\u2022  Only approved commands can run."));
    EXPECT_TRUE(texts.front() == "HTTP Control Server Help");

    // Narrow, the prose wraps and the page scrolls; the code keeps its lines.
    view.resize(300, 400);
    view.show();
    QApplication::processEvents();
    EXPECT_TRUE(view.verticalScrollBar()->isVisible());
}

} // namespace
} // namespace reelkit
