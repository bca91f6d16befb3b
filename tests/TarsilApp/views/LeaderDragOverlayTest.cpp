/*
 * Sends mouse and key events straight to a LeaderDragOverlay and checks the leader layout they
 * leave in the model. The fixture builds a rig with a title and a logo position, then lays the
 * overlay over a picture 600 points wide, so a distance on screen converts to a fraction by
 * dividing by 600. Snapping is also tested alone through the static snap function. The rest covers
 * clicks, logo and star handles, arrow keys, the context menu, small hit areas and a model that
 * has no layout context.
 */
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QUrl>

#include "PanelTestRig.h"
#include "TarsilApp/views/LeaderDragOverlay.h"
#include "ViewsTest.h"

namespace tarsil::app {
namespace {

// The overlay over a leader picture 600 px wide, at the active area's
// aspect, with the title placed at (0.5, 0.25) left-justified.
class TarsilAppLeaderOverlayTest : public test::ViewsTest {
protected:
    // Declared before the overlay because the overlay is built on the rig's model, and members are
    // destroyed in reverse order.
    test::PanelTestRig rig;
    std::unique_ptr<LeaderDragOverlay> overlay;
    // The active area's size in its own pixels, used to turn overlay distances and single-pixel
    // nudges into the model's units.
    double activeW = 0;
    double activeH = 0;

    void SetUp() override {
        rig.edit([](ProjectState& s) {
            s.frameLeader.title.text = "DAY 3";
            s.frameLeader.setLayout({{0.5, 0.25}, LeaderTextAlignment::left}, LeaderElementID::title);
            s.frameLeader.setLayout({{0.5, 0.6}, LeaderTextAlignment::center}, LeaderElementID::logo);
        });
        const auto context = rig.model->leaderLayoutContext();
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on the
        // overlay being there.
        ASSERT_TRUE(context);
        activeW = context->activeW;
        activeH = context->activeH;
        // The height follows the active area's aspect, so one scale, 600 / activeW, serves both
        // directions.
        overlay = std::make_unique<LeaderDragOverlay>(*rig.model, QRectF(0, 0, 600, 600 * activeH / activeW));
        overlay->resize(overlay->fitRect().size().toSize());
        overlay->show();
        layoutNow();
    }
    // The overlay goes first, before the base fixture is torn down and while the model it refers
    // to still exists.
    void TearDown() override { overlay.reset(); }

    LeaderElementLayout layout(LeaderElementID element) const { return rig.model->effectiveLeaderLayout(element); }

    void send(QEvent::Type type, QPointF at, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Qt reports no causing button for a move; the held buttons travel separately. A release
        // likewise lists the left button as its cause but no longer as held.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, overlay->mapToGlobal(at), button, buttons, modifiers);
        // sendEvent delivers at once and does not take ownership, so the event can live on the
        // stack and the model can be checked right after the call.
        QApplication::sendEvent(overlay.get(), &event);
    }
    void press(QPointF at) { send(QEvent::MouseButtonPress, at, Qt::LeftButton); }
    void moveTo(QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        send(QEvent::MouseMove, at, Qt::LeftButton, modifiers);
    }
    void release(QPointF at) { send(QEvent::MouseButtonRelease, at, Qt::NoButton); }

    bool keyAccepted(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(overlay.get(), &event);
        // A key event starts out accepted, and a widget that does not want it ignores it so that
        // it can go on to the parent. False therefore means the overlay let the key through.
        return event.isAccepted();
    }

    // Saves a plain 200 by 100 image in the rig's directory and loads it by file URL. A failed
    // ASSERT here leaves only this helper, and the calling test goes on.
    void useLogo() {
        QImage logo(200, 100, QImage::Format_ARGB32);
        logo.fill(Qt::white);
        const auto path = rig.h.dir / "logo.png";
        ASSERT_TRUE(logo.save(QString::fromStdString(path.string())));
        rig.model->loadCustomLogo(QUrl::fromLocalFile(QString::fromStdString(path.string())).toString().toStdString());
        ASSERT_TRUE(rig.model->state().frameLeader.logoSource.isCustom());
    }
};

// With 6 points on a 600-point picture the distance is 0.01. A value 5.9 points from 0.5 snaps to
// it, while 6 points on either side gives no result. An empty candidate list also gives none.
TEST(TarsilAppLeaderSnapTest, TheNearestCandidateWithinTheDistanceWinsAndTheEarlierOneOnATie) {
    const std::vector<double> thirds{0.5, 1.0 / 3.0, 2.0 / 3.0};
    struct Case {
        double proposed;
        std::vector<double> candidates;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {0.5 + 5.9 / 600, thirds, 0.5},
        {0.5 + 6.0 / 600, thirds, std::nullopt},
        {0.5 - 6.0 / 600, thirds, std::nullopt},
        {0.3125, {0.25, 0.375}, 0.25},
        {0.3125, {0.375, 0.25}, 0.375},
        {0.9, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.proposed);
        // The two-candidate cases test ties: 0.3125 lies exactly 0.0625 from both 0.25 and 0.375,
        // so the order in the list decides. They need the wider 0.1 because 0.0625 is beyond the
        // usual 0.01.
        const double threshold = c.candidates.size() == 2 ? 0.1 : 6.0 / 600;
        EXPECT_EQ(LeaderDragOverlay::snap(c.proposed, c.candidates, threshold), c.expected);
    }
}

TEST_F(TarsilAppLeaderOverlayTest, DraggingSnapsWithinSixPointsUnlessCtrlIsHeldAndClampsToThePicture) {
    const auto box = overlay->elementBox(LeaderElementID::title);
    ASSERT_TRUE(box);
    // The press is on the middle of the box, while the stored position is the point the text is
    // justified to. The drag must add the pointer's travel to the old position and not move that
    // point under the pointer.
    const QPointF start = box->center();
    press(start);
    EXPECT_EQ(rig.model->selectedLeaderElement(), LeaderElementID::title);

    // 5.9 points would give 0.5098, which is pulled back to 0.5, and the guide shows the line that
    // was caught.
    moveTo(start + QPointF(5.9, 0));
    EXPECT_DOUBLE_EQ(layout(LeaderElementID::title).position.x, 0.5);
    EXPECT_EQ(overlay->guideX(), 0.5);
    EXPECT_EQ(layout(LeaderElementID::title).alignment, LeaderTextAlignment::left);

    // At 6 points the snap lets go: 0.5 + 6 / 600 is 0.51. Moves count from the press, not from
    // the snapped place, so the text does not lag behind the pointer.
    moveTo(start + QPointF(6, 0));
    EXPECT_NEAR(layout(LeaderElementID::title).position.x, 0.51, 1e-12);
    EXPECT_EQ(overlay->guideX(), std::nullopt);

    // Ctrl places freely, even right on a candidate.
    moveTo(start + QPointF(3, 0), Qt::ControlModifier);
    EXPECT_NEAR(layout(LeaderElementID::title).position.x, 0.505, 1e-12);
    // The position equals a candidate here, yet no guide may appear, because holding Ctrl turns
    // snapping off altogether.
    moveTo(start, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(layout(LeaderElementID::title).position.x, 0.5);
    EXPECT_EQ(overlay->guideX(), std::nullopt);

    // Travel far past the picture ends exactly on its corner, so both coordinates stay between 0
    // and 1.
    moveTo(start + QPointF(2000, 2000));
    EXPECT_EQ(layout(LeaderElementID::title).position, (LeaderPoint{1, 1}));
    moveTo(start - QPointF(2000, 2000));
    EXPECT_EQ(layout(LeaderElementID::title).position, (LeaderPoint{0, 0}));

    // A guide is brought back first, so that the checks after the release show it being removed
    // and not merely absent.
    moveTo(start + QPointF(5.9, 0));
    EXPECT_TRUE(overlay->guideX());
    release(start + QPointF(5.9, 0));
    EXPECT_EQ(overlay->guideX(), std::nullopt);
    EXPECT_EQ(overlay->guideY(), std::nullopt);
}

TEST_F(TarsilAppLeaderOverlayTest, AMoveUnderOnePointIsAClickNotADrag) {
    const QPointF start = overlay->elementBox(LeaderElementID::title)->center();
    const ProjectState before = rig.model->state();
    press(start);
    // The travel is about 0.85 points in a straight line but 1.2 when both directions are added.
    // Measuring it as a Manhattan length would wrongly make this a drag.
    moveTo(start + QPointF(0.6, 0.6));
    release(start + QPointF(0.6, 0.6));
    // The press still selects the title, and the whole project state must nevertheless compare
    // equal, so a plain click changes no layout.
    EXPECT_EQ(rig.model->state(), before);
    EXPECT_EQ(rig.model->selectedLeaderElement(), LeaderElementID::title);
}

TEST_F(TarsilAppLeaderOverlayTest, TheLogoHandleResizesBetweenItsLimits) {
    useLogo();
    EXPECT_EQ(overlay->logoHandle(), std::nullopt) << "only on the selected logo";
    // A press and release without movement selects the logo, which is what makes its resize handle
    // available.
    press(overlay->elementBox(LeaderElementID::logo)->center());
    release(overlay->elementBox(LeaderElementID::logo)->center());
    ASSERT_EQ(rig.model->selectedLeaderElement(), LeaderElementID::logo);

    struct Case {
        double dragFraction;
        double expected;
    };
    // Each case starts at 0.1 and adds the drag as a share of the picture height. 0.1 + 0.7 is
    // held at 0.6, 0.1 - 0.08 lands right on the lower limit 0.02, 0.1 - 0.5 is held there, and
    // 0.1 + 0.1 gives 0.2.
    const Case cases[] = {{0.7, 0.6}, {-0.08, 0.02}, {-0.5, 0.02}, {0.1, 0.2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dragFraction);
        // The height is put back for each case so that the cases do not build on each other. The
        // handle has to be fetched afterwards, as it belongs to the logo at its new size.
        rig.edit([](ProjectState& s) { s.frameLeader.logoHeightFraction = 0.1; });
        const auto handle = overlay->logoHandle();
        ASSERT_TRUE(handle);
        // The hit test must name the handle at this point, otherwise the press below would start
        // something other than a resize.
        ASSERT_EQ(overlay->targetAt(handle->center())->kind, LeaderDragOverlay::TargetKind::logoHandle);
        const QPointF from = handle->center();
        // The 37 points sideways must have no effect, since only vertical travel sets the height.
        const QPointF to = from + QPointF(37, c.dragFraction * overlay->fitRect().height());
        press(from);
        moveTo(to);
        release(to);
        EXPECT_NEAR(rig.model->state().frameLeader.logoHeightFraction, c.expected, 1e-9);
    }
}

TEST_F(TarsilAppLeaderOverlayTest, DraggingAStarSwitchesToCustomAndKeepsAllFourSymmetric) {
    // The fit has to start as something other than custom, or the switch checked below would prove
    // nothing.
    ASSERT_EQ(rig.model->state().frameLeader.siemensStarsFit, SiemensStarsFitTarget::sensor);
    const auto before = rig.model->starOverlay();
    ASSERT_TRUE(before);
    const auto handle = overlay->starHandle(3);
    ASSERT_TRUE(handle);
    press(handle->center());
    moveTo(handle->center() + QPointF(-30, -20));
    release(handle->center() + QPointF(-30, -20));

    EXPECT_EQ(rig.model->state().frameLeader.siemensStarsFit, SiemensStarsFitTarget::custom);
    const auto after = rig.model->starOverlay();
    ASSERT_TRUE(after);
    const auto& c = after->centers;
    // 30 overlay points to the left are 30 * activeW / 600 pixels in the active area. The
    // tolerance of one pixel leaves room for rounding, while the symmetry below must hold almost
    // exactly.
    EXPECT_NEAR(c[3].x(), before->centers[3].x() - 30 * activeW / 600, 1);
    // Two stars mirrored about the middle have coordinates that add up to the full size: in a
    // width of 4000, a star at 1000 pairs with one at 3000. Stars 0 and 1, and 2 and 3, pair
    // across the width; 0 and 2, and 1 and 3, pair across the height.
    EXPECT_NEAR(c[0].x() + c[1].x(), activeW, 1e-9);
    EXPECT_NEAR(c[2].x() + c[3].x(), activeW, 1e-9);
    EXPECT_NEAR(c[0].y() + c[2].y(), activeH, 1e-9);
    EXPECT_NEAR(c[1].y() + c[3].y(), activeH, 1e-9);
}

TEST_F(TarsilAppLeaderOverlayTest, ArrowKeysNudgeAndOtherKeysPassThrough) {
    EXPECT_TRUE(keyAccepted(Qt::Key_Right)) << "consumed even with nothing selected";
    rig.model->setSelectedLeaderElement(LeaderElementID::title);
    const double x = layout(LeaderElementID::title).position.x;
    EXPECT_TRUE(keyAccepted(Qt::Key_Right, Qt::ShiftModifier));
    // One nudge is one pixel of the active area and Shift makes it ten, so the fraction changes by
    // 10 / activeW. The plain press that follows adds one more, giving 11 in total.
    EXPECT_NEAR(layout(LeaderElementID::title).position.x, x + 10 / activeW, 1e-12);
    EXPECT_TRUE(keyAccepted(Qt::Key_Right));
    EXPECT_NEAR(layout(LeaderElementID::title).position.x, x + 11 / activeW, 1e-12);
    const double y = layout(LeaderElementID::title).position.y;
    EXPECT_TRUE(keyAccepted(Qt::Key_Up));
    // Up lowers y, because positions are measured downwards from the top of the picture.
    EXPECT_NEAR(layout(LeaderElementID::title).position.y, y - 1 / activeH, 1e-12);
    // Keys that are not arrows must be left unaccepted, with or without Shift, so that a parent
    // can still act on them.
    EXPECT_FALSE(keyAccepted(Qt::Key_A));
    EXPECT_FALSE(keyAccepted(Qt::Key_F, Qt::ShiftModifier));
}

std::vector<QString> leaderOverlayTestMenuTexts(QMenu& menu) {
    std::vector<QString> texts;
    // Separators are written as a dash, so the comparison also fixes where the groups divide and
    // keeps the list in step with the action indexes.
    for (QAction* action : menu.actions()) texts.push_back(action->isSeparator() ? QStringLiteral("—") : action->text());
    return texts;
}

TEST_F(TarsilAppLeaderOverlayTest, TheContextMenuMarksTheAlignmentAndResetsTheLayout) {
    auto menu = overlay->contextMenuFor(LeaderElementID::title);
    const std::vector<QString> expected{"✓ Justified Left", "Justified Center", "Justified Right", "—",
                                        "Center Horizontally", "Center Vertically", "—", "Reset Layout"};
    EXPECT_EQ(leaderOverlayTestMenuTexts(*menu), expected);
    // Index 2 is Justified Right. Triggering the action runs it without opening the menu, and only
    // the alignment may change, not the position.
    menu->actions()[2]->trigger();
    EXPECT_EQ(layout(LeaderElementID::title).alignment, LeaderTextAlignment::right);
    EXPECT_EQ(layout(LeaderElementID::title).position, (LeaderPoint{0.5, 0.25}));

    useLogo();
    auto logoMenu = overlay->contextMenuFor(LeaderElementID::logo);
    // A logo has no text to justify, so its menu starts with the centring entries.
    EXPECT_EQ(leaderOverlayTestMenuTexts(*logoMenu),
              (std::vector<QString>{"Center Horizontally", "Center Vertically", "—", "Reset Layout"}));

    rig.edit([](ProjectState& s) { s.frameLeader.logoHeightFraction = 0.3; });
    // Reset Layout is the last entry. Though taken from the logo's menu it resets the whole leader
    // layout: the logo height returns from 0.3 to 0.1, and the title loses the right alignment set
    // above.
    logoMenu->actions().back()->trigger();
    EXPECT_EQ(rig.model->statusMessage(), "Leader layout reset to defaults.");
    EXPECT_DOUBLE_EQ(rig.model->state().frameLeader.logoHeightFraction, 0.1);
    EXPECT_EQ(layout(LeaderElementID::title), LeaderElementLayout::defaults().at(LeaderElementID::title));
}

TEST_F(TarsilAppLeaderOverlayTest, HitAreasAreAtLeastTwelvePointsAndSayCtrlDrag) {
    // A single letter at size 1 would be nearly impossible to hit, so the box has to be enlarged
    // to 12 points each way.
    rig.edit([](ProjectState& s) { s.frameLeader.text1 = {"x", 1}; });
    const auto box = overlay->elementBox(LeaderElementID::text1);
    ASSERT_TRUE(box);
    EXPECT_GE(box->width(), 12);
    EXPECT_GE(box->height(), 12);
    const auto target = overlay->targetAt(box->center());
    ASSERT_TRUE(target);
    EXPECT_EQ(target->element, LeaderElementID::text1);
    EXPECT_TRUE(overlay->toolTipFor(*target).endsWith("drag to place, Ctrl-drag for free placement"));
}

TEST_F(TarsilAppLeaderOverlayTest, WithoutALayoutContextNothingCanBeTaken) {
    // The point is read while the layout still exists, since the title's box depends on it.
    const QPointF at = overlay->elementBox(LeaderElementID::title)->center();
    // An unknown mode ID leaves the model without a layout context, so there is no active area to
    // place anything in.
    rig.edit([](ProjectState& s) { s.imagerModeID = "no-such-mode"; });
    ASSERT_FALSE(rig.model->leaderLayoutContext());
    EXPECT_EQ(overlay->targetAt(at), std::nullopt);
    // Copied after the mode change, so the comparison shows that the press, move and release by
    // themselves alter nothing.
    const ProjectState before = rig.model->state();
    press(at);
    moveTo(at + QPointF(40, 0));
    release(at + QPointF(40, 0));
    EXPECT_EQ(rig.model->state(), before);
}

} // namespace
} // namespace tarsil::app
