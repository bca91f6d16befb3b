// Cardwise with a planned show and MultiPing with a day's host list, in the
// main window at every size: nothing scrolls sideways, no control is cut or
// out of view, and the columns and figures a user reads stay whole. The
// PNGs land beside the other page screenshots (pages/<platform>/).
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include <map>
#include <string>
#include <vector>

#include "PageFit.h"
#include "multi_ping/view_model/MultiPingViewModel.h"
#include "multi_ping/views/MultiPingDeviceTableModel.h"
#include "multi_ping/views/MultiPingDeviceTableView.h"
#include "planner/CardwiseCameraRow.h"
#include "planner/CardwiseResultSections.h"
#include "planner/CardwiseViewModel.h"
#include "window/ContentView.h"
#include "window/MainWindow.h"

namespace reelkit {
namespace {

using namespace test;

// ------------------------------------------------------------ Cardwise

class CardwiseScreenshotTest : public PageScreenshotFixture {
protected:
    CardwiseViewModel& planner() { return app->cardwise(); }
    /// The plan is typed into the model before the page is shown: the table
    /// is asked for as the page would ask for it when opened.
    bool tableLoaded() {
        planner().loadTable();
        return QTest::qWaitFor([&] { return planner().table() != nullptr; }, 30000);
    }

    /// Four cameras over twelve shoot days: A on the main body, B on an
    /// ALEXA Mini LF and C on an FX3, whose long format names and quality
    /// menu wrap their rows' first lines, D on a body left without a card
    /// (a problem the row flags).
    void planAShow(CardwiseViewMode mode) {
        ASSERT_TRUE(tableLoaded()) << "the rate table did not load";
        planner().setViewMode(mode);
        for (int i = 0; i < 4; ++i) planner().addCamera();
        const auto entries = planner().settings().entries;
        ASSERT_EQ(entries.size(), 4u);
        const char* cameras[] = {"venice-2-8k", "arri-alexa-mini-lf", "fx3", "red-vraptor"};
        const char* names[] = {"MAIN UNIT A", "MAIN UNIT B", "CRASH CAM", "STEADICAM"};
        for (std::size_t i = 0; i < entries.size(); ++i) {
            planner().setCamera(entries[i].id, cameras[i]);
            planner().setLabel(entries[i].id, std::string(1, char('A' + i)));
            planner().setName(entries[i].id, names[i]);
        }
        planner().setQuantity(entries[0].id, 2);
        planner().setSpares(entries[1].id, 2);
        planner().setRollPercent(entries[2].id, 40);
        planner().setFPSOverride(entries[2].id, 59.94);
        planner().setFPSOverride(entries[3].id, 48);
        planner().setCardA(entries[3].id, std::nullopt);

        planner().renameShow(0, "Day 1 — Harbour exteriors");
        planner().setShowTRT(0, 95);
        std::vector<std::pair<std::string, double>> days{{"Day 2 — Lighthouse interiors", 120},
                                                         {"Day 3 — Night pickups", 45}};
        for (int day = 4; day <= 12; ++day) days.emplace_back("Day " + std::to_string(day), 60.0 + 10 * (day % 4));
        for (const auto& [name, minutes] : days) {
            planner().addShow();
            const auto last = std::int64_t(planner().settings().project.shows.size()) - 1;
            planner().renameShow(last, name);
            planner().setShowTRT(last, minutes);
        }
        layoutNow();
        ASSERT_TRUE(planner().result().has_value());
    }

    /// The rows' readouts are whole: every figure is as wide as its text,
    /// and a row's warning sign lies inside the row.
    static QStringList cutReadouts(QWidget* page) {
        QStringList cut;
        for (auto* row : page->findChildren<CardwiseCameraRow*>()) {
            if (!row->isVisible()) continue;
            for (auto* value : row->findChildren<QLabel*>(QStringLiteral("value")))
                if (value->isVisible() && value->width() < value->sizeHint().width())
                    cut << QStringLiteral("\"%1\" is %2 wide, needs %3")
                               .arg(value->text())
                               .arg(value->width())
                               .arg(value->sizeHint().width());
            // The menus whose titles tell one choice from a near twin
            // ("ProRes 4444" and "ProRes 4444 XQ", a maker's 80 and 160 GB
            // cards) show them whole.
            for (const char* name : {"codec", "quality", "slotA", "slotB"}) {
                const auto* menu = row->findChild<QWidget*>(QLatin1String(name));
                if (menu && menu->isVisible() && menu->width() < menu->sizeHint().width())
                    cut << QStringLiteral("the %1 menu is %2 wide, its title needs %3")
                               .arg(QLatin1String(name))
                               .arg(menu->width())
                               .arg(menu->sizeHint().width());
            }
            auto* sign = row->findChild<QLabel*>(QStringLiteral("issueSign"));
            if (sign && sign->isVisible() &&
                !row->rect().contains(QRect(sign->mapTo(row, QPoint(0, 0)), sign->size())))
                cut << QStringLiteral("the warning sign lies outside its row");
            cut << overlapping(row);
        }
        return cut;
    }

    /// Controls of a row drawn over one another: a line that wraps must
    /// push the next one down, not slide under it.
    static QStringList overlapping(const QWidget* row) {
        std::vector<const QWidget*> controls;
        for (const QWidget* widget : row->findChildren<QWidget*>())
            if (widget->isVisibleTo(row) && isControl(widget) && !widget->size().isEmpty()) controls.push_back(widget);
        const auto rectOf = [&](const QWidget* w) { return QRect(w->mapTo(row, QPoint(0, 0)), w->size()); };
        QStringList found;
        for (std::size_t i = 0; i < controls.size(); ++i)
            for (std::size_t j = i + 1; j < controls.size(); ++j) {
                const QWidget* a = controls[i];
                const QWidget* b = controls[j];
                if (a->isAncestorOf(b) || b->isAncestorOf(a)) continue;
                if (rectOf(a).intersects(rectOf(b)))
                    found << QStringLiteral("%1 and %2 overlap in a camera row").arg(describe(a), describe(b));
            }
        return found;
    }

    /// The pull list shows every card name and every show's count whole: a
    /// text too long for its cell goes on over more lines, all of them
    /// within the cell, and no cell runs past its line.
    static QStringList cutPullList(QWidget* page, std::size_t shows) {
        QStringList cut;
        auto* table = page->findChild<CardwiseTextTable*>(QStringLiteral("pullTable"));
        if (!table || !table->isVisible()) return {QStringLiteral("no pull list")};
        for (const QStringList& line : table->lines())
            if (line.value(1).count(QStringLiteral(" / ")) + 1 != static_cast<int>(shows))
                cut << QStringLiteral("\"%1\" does not count every show").arg(line.value(1));
        for (auto* label : table->findChildren<QLabel*>()) {
            if (!label->isVisibleTo(table)) continue;
            const bool whole = label->wordWrap() ? label->height() >= label->heightForWidth(label->width())
                                                 : label->width() >= label->sizeHint().width();
            if (!whole) cut << QStringLiteral("\"%1\" is cut in its cell").arg(label->text());
            if (label->geometry().right() >= label->parentWidget()->width())
                cut << QStringLiteral("\"%1\" runs past its line").arg(label->text());
        }
        return cut;
    }
};

TEST_F(CardwiseScreenshotTest, APlannedShowFitsAtEverySize) {
    struct Case {
        const char* tag;
        CardwiseViewMode mode;
    };
    for (const Case& c : {Case{"show-per-camera", CardwiseViewMode::perCamera},
                          Case{"show-grouped", CardwiseViewMode::grouped}}) {
        SCOPED_TRACE(c.tag);
        planner().setSettings(CardwiseSettings::defaults());
        planAShow(c.mode);
        int warned = 0;
        for (const auto& entry : planner().result()->entries) warned += !entry.issues.empty();
        ASSERT_GE(warned, 1) << "the show has no row with a warning";
        expectFitsAtEverySize(ModuleID::cardwise, QString::fromLatin1(c.tag), [this](MainWindow& window) {
            auto* page = window.content()->page(ModuleID::cardwise);
            // Even at the default size the Mini LF's and the FX3's first
            // lines wrap.
            const auto rows = page->findChildren<CardwiseCameraRow*>();
            ASSERT_EQ(rows.size(), 4);
            for (const int wraps : {1, 2}) {
                const auto* line = rows[wraps]->findChild<QWidget*>(QStringLiteral("formatLine"));
                ASSERT_NE(line, nullptr);
                EXPECT_GT(line->height(), 2 * 28) << "row " << wraps << "'s first line does not wrap";
            }
            const QStringList cut =
                cutReadouts(page) + cutPullList(page, planner().settings().project.shows.size());
            EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
        });
    }
}

/// Names as a production types them: the show saved under a code of 40
/// characters with no space to break at, the shows and cameras named the
/// same way, and one camera's letter left blank. Nothing scrolls sideways,
/// and the names show whole where the page has room for them: the per-show
/// table breaks a show's code inside itself rather than widen the page.
TEST_F(CardwiseScreenshotTest, UnbrokenLongNamesAndABlankLetterFitAtEverySize) {
    for (const auto mode : {CardwiseViewMode::perCamera, CardwiseViewMode::grouped}) {
        const bool perCamera = mode == CardwiseViewMode::perCamera;
        SCOPED_TRACE(perCamera ? "per camera" : "grouped");
        planner().setSettings(CardwiseSettings::defaults());
        planAShow(mode);
        const std::string code = "EP105_NIGHT_EXT_HARBOUR_2ND_UNIT_PICKUPS";
        ASSERT_EQ(code.size(), 40u);
        const auto entries = planner().settings().entries;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            std::string name = "CAM" + std::to_string(i + 1) + "_" + code;
            planner().setName(entries[i].id, name.substr(0, 40));
        }
        planner().setLabel(entries[1].id, "");
        for (std::size_t show = 0; show < 3; ++show)
            planner().renameShow(static_cast<std::int64_t>(show), code.substr(0, 36) + "_D0" + std::to_string(show + 1));
        ASSERT_TRUE(planner().saveProject(code, planner().now()));
        layoutNow();
        expectFitsAtEverySize(ModuleID::cardwise, QString::fromLatin1(perCamera ? "long-names" : "long-names-grouped"),
                              [this](MainWindow& window) {
                                  const QStringList cut = cutReadouts(window.content()->page(ModuleID::cardwise));
                                  EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
                              });
    }
}

/// A day's plan as a DIT types it: four cameras whose format names wrap
/// their rows' first lines at every width, one of them at a frame rate the
/// rate table has no rate for (a row with a warning).
TEST_F(CardwiseScreenshotTest, ADaysFourCameraPlanShowsEveryControlAtEveryWidth) {
    ASSERT_TRUE(tableLoaded()) << "the rate table did not load";
    planner().setSettings(CardwiseSettings::defaults());
    for (int i = 0; i < 4; ++i) planner().addCamera();
    const auto entries = planner().settings().entries;
    ASSERT_EQ(entries.size(), 4u);
    struct Row {
        const char* camera;
        CardwiseRecordingFormat format;
        const char* codec;
        const char* quality; // null: the codec's first
        std::optional<double> fps;
    };
    const Row rows[] = {
        {"arri-alexa-mini-lf", {"arri-mini-lf-45k-3x2", "4.5K LF 3:2 Open Gate - 4.5K (4448x3096)"}, "ARRIRAW",
         nullptr, std::nullopt},
        {"fx3", {"fx3-ff-4k-uhd-16-9", "UHD 3840x2160"}, "XAVC-HS", "100M", 59.94},
        {"panasonic-varicam-lt", {"vclt-s35-4k-17-9", "2K 2048x1080"}, "ProRes 4444 XQ", nullptr, std::nullopt},
        // The table rates the FX3 at 50 and 59.94 only.
        {"fx3", {"fx3-ff-4k-uhd-16-9", "UHD 3840x2160"}, "XAVC-HS", "100M", 23.976},
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Uuid& id = entries[i].id;
        planner().setCamera(id, rows[i].camera);
        planner().setFormat(id, rows[i].format);
        planner().setCodec(id, rows[i].codec);
        if (rows[i].quality) planner().setQuality(id, rows[i].quality);
        planner().setFPSOverride(id, rows[i].fps);
        planner().setLabel(id, std::string(1, char('A' + i)));
        const CardwiseRateKey& rate = planner().settings().entries[i].rate;
        ASSERT_EQ(rate.cameraID, rows[i].camera);
        ASSERT_EQ(rate.raster, rows[i].format.raster);
        ASSERT_EQ(rate.codec, rows[i].codec);
    }
    layoutNow();
    ASSERT_TRUE(planner().result().has_value());
    ASSERT_FALSE(planner().result()->entries[3].issues.empty()) << "the FX3 without a rate is not flagged";
    expectFitsAtEverySize(ModuleID::cardwise, QStringLiteral("day"), [this](MainWindow& window) {
        const QStringList cut = cutReadouts(window.content()->page(ModuleID::cardwise));
        EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
    });
}

// ------------------------------------------------------------ MultiPing

/// Answers every probe at once from a script by host; hosts not in the
/// script time out.
class ScriptedProber final : public MultiPingProber {
public:
    explicit ScriptedProber(std::map<std::string, double> latencies)
        : m_latencies(std::move(latencies)) {}

    void start(MultiPingEngine::Probe probe, std::function<void(MultiPingResult)> done,
               std::stop_token) override {
        MultiPingResult result;
        result.host = probe.host;
        if (const auto found = m_latencies.find(probe.host); found != m_latencies.end()) {
            result.kind = MultiPingResultKind::reachable;
            result.latencyMs = found->second;
            result.packetLossPercent = 0;
        } else {
            result.kind = MultiPingResultKind::noReply;
            result.packetLossPercent = 100;
            result.errorMessage = "Request timeout";
        }
        done(std::move(result));
    }
    void cancelAll() override {}

private:
    std::map<std::string, double> m_latencies;
};

class MultiPingScreenshotTest : public PageScreenshotFixture {
protected:
    struct Host {
        const char* name;
        const char* host;
        double latency; // negative: does not answer
    };
    /// A stage's network: cameras, recorders, the grading cart, wireless
    /// video and the production's switches, some of them switched off,
    /// some known by their long names on the set's network.
    static constexpr Host hosts[] = {
        {"A-Camera VENICE 2 (Main Unit, Stage 4 North)", "10.20.0.11", 0.84},
        {"B-Camera ALEXA 35 (Main Unit, Stage 4 South)", "10.20.0.12", 1.12},
        {"C-Camera FX3 Crash Box", "10.20.0.13", -1},
        {"Steadicam Teradek Bolt 6 XT receiver", "10.20.0.21", 3.45},
        {"Video Village Monitor Wall Switch", "10.20.0.30", 0.31},
        {"DIT Cart Grading Workstation (Resolve)", "dit-cart-grade-01.set.harbourlights.example", 0.27},
        {"DIT Cart Offload NAS — 96 TB RAID 6", "dit-cart-nas-01.set.harbourlights.example", 0.52},
        {"Livegrade Pro LUT Box 1", "livegrade-lutbox-1.set.harbourlights.example", 12.7},
        {"Livegrade Pro LUT Box 2", "10.20.0.43", -1},
        {"Lens Control Receiver (Focus Puller)", "10.20.0.50", 7.9},
        {"Wireless Timecode Master", "10.20.0.60", 2.05},
        {"Production Office Uplink Router", "uplink-router.office.harbourlights.example", 18.3},
        {"Sound Cart Recorder (Scorpio)", "10.20.0.70", -1},
        {"Stage 4 Lighting Console (grandMA3)", "10.20.0.80", 0.95},
    };

    MultiPingViewModel& ping() { return app->multiPing(); }

    void SetUp() override {
        std::map<std::string, double> answering;
        for (const Host& h : hosts)
            if (h.latency >= 0) answering[h.host] = h.latency;
        app.reset();
        ProjectCalendar calendar;
        calendar.today = [] { return std::chrono::year{2026} / 3 / 1; };
        app = std::make_unique<AppModel>(
            defaults, SettingsStore::Locations{dir / "support", dir / "home"}, dialogs,
            AppModel::Options{.calendar = calendar,
                              .logScheduler = scheduler,
                              .multiPingProber = [answering] {
                                  return std::make_unique<ScriptedProber>(answering);
                              }});
    }

    /// Adds the hosts as a user types them, with NAME and HOST columns
    /// widened for them, and runs three cycles: the hosts that never answer
    /// are DOWN by then.
    void monitorTheStage() {
        auto settings = ping().settings();
        settings.nameColumnWidth = 270;
        settings.hostColumnWidth = 300;
        ping().setSettings(settings);
        for (const Host& h : hosts) {
            ping().setDraftName(h.name);
            ping().setDraftHost(h.host);
            ASSERT_TRUE(ping().addDevice()) << h.name;
        }
        ping().startMonitoring();
        for (int cycle = 0; cycle < 3; ++cycle) {
            while (scheduler->runPosted() > 0) {}
            scheduler->advance(std::chrono::seconds(2));
            while (scheduler->runPosted() > 0) {}
        }
        layoutNow();
        ASSERT_GE(ping().upCount(), 9);
        ASSERT_GE(ping().downCount(), 3);
    }

    /// The host cells of the device table drawn shortened.
    static QStringList shortenedHosts(QWidget* page) {
        QStringList cut;
        for (auto* table : page->findChildren<MultiPingDeviceTableView*>()) {
            if (!table->isVisible()) continue;
            QTableView* grid = table->grid();
            for (const auto& text : drawnTexts(grid->viewport())) {
                const int column = grid->columnAt(static_cast<int>(text.box.center().x()));
                if (column >= 0 &&
                    table->tableModel()->columnSpec(column).column == MultiPingColumn::host &&
                    text.text.contains(QChar(0x2026)))
                    cut << QStringLiteral("host \"%1\" drawn shortened").arg(text.text);
            }
        }
        return cut;
    }

    /// Lines of the device table's names and host names that begin or end
    /// inside a word: each should break after a space, dot, hyphen or
    /// underscore, or before a dot or hyphen.
    static QStringList brokenWords(QWidget* page) {
        const auto breaks = [](QChar c) { return QStringLiteral(" .-_").contains(c); };
        QStringList broken;
        for (auto* table : page->findChildren<MultiPingDeviceTableView*>()) {
            if (!table->isVisible()) continue;
            QTableView* grid = table->grid();
            for (const auto& text : drawnTexts(grid->viewport())) {
                const QModelIndex index = grid->indexAt(text.box.center().toPoint());
                if (!index.isValid()) continue;
                const auto column = table->tableModel()->columnSpec(index.column()).column;
                if (column != MultiPingColumn::name && column != MultiPingColumn::host) continue;
                const QString whole = index.data().toString();
                const QString line = text.text.trimmed();
                bool found = false;
                for (qsizetype at = whole.indexOf(line); at >= 0 && !found; at = whole.indexOf(line, at + 1)) {
                    const qsizetype end = at + line.size();
                    found = (at == 0 || breaks(whole.at(at - 1)) || breaks(line.front())) &&
                            (end == whole.size() || breaks(whole.at(end)) || breaks(line.back()));
                }
                if (!found) broken << QStringLiteral("\"%1\" of \"%2\" breaks a word").arg(line, whole);
            }
        }
        return broken;
    }

    /// Columns of the device table that do not lie whole in its view.
    static QStringList cutColumns(QWidget* page) {
        QStringList cut;
        for (auto* table : page->findChildren<QTableView*>()) {
            if (!table->isVisible()) continue;
            const QHeaderView* header = table->horizontalHeader();
            for (int section = 0; section < header->count(); ++section) {
                const int left = header->sectionViewportPosition(section);
                const int right = left + header->sectionSize(section);
                if (left < 0 || right > table->viewport()->width())
                    cut << QStringLiteral("%1 lies at %2..%3 of %4")
                               .arg(table->model()->headerData(section, Qt::Horizontal).toString())
                               .arg(left)
                               .arg(right)
                               .arg(table->viewport()->width());
            }
            if (table->horizontalScrollBar()->maximum() > 0)
                cut << QStringLiteral("the device table scrolls sideways");
        }
        return cut;
    }
};

TEST_F(MultiPingScreenshotTest, AStageOfHostsFitsAtEverySize) {
    monitorTheStage();
    expectFitsAtEverySize(ModuleID::multiPing, QStringLiteral("hosts"), [](MainWindow& window) {
        // Every name, host and other text reads whole at every size: a
        // long one takes more lines in a narrow window.
        const QStringList shortened = shortenedHosts(window.content()->page(ModuleID::multiPing));
        EXPECT_TRUE(shortened.isEmpty()) << shortened.join(QLatin1Char('\n')).toStdString();
        // Where the window has room for the longest word, no word is
        // broken; at the least size the page is wide enough for this
        // stage's.
        const QStringList broken = brokenWords(window.content()->page(ModuleID::multiPing));
        EXPECT_TRUE(broken.isEmpty()) << broken.join(QLatin1Char('\n')).toStdString();
        // The whole page, below the fold too.
        QWidget* page = window.content()->page(ModuleID::multiPing);
        page->grab().save(QStringLiteral("%1/multi_ping-hosts-%2x%3-full.png")
                              .arg(outputDir())
                              .arg(window.width())
                              .arg(window.height()));
        const QStringList cut = cutColumns(window.content()->page(ModuleID::multiPing));
        EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
    });
}

} // namespace
} // namespace reelkit
