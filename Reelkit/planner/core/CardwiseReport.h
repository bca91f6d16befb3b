#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "planner/CardwiseFormat.h"
#include "planner/core/CardwiseModel.h"
#include "planner/core/CardwiseSettings.h"

namespace reelkit {

class CardwiseRateTable;

/// How many of a plan's cameras its totals take in. Footage and offload
/// count only cameras whose set-up has a rate; cards per show only those
/// that also have a slot-A card the table knows.
struct CardwiseCoverage {
    std::int64_t cameras = 0;
    std::int64_t rated = 0;
    std::int64_t carded = 0;

    /// Pairs the rows with their results in order; a row counts its
    /// cameras as the calculator does.
    static CardwiseCoverage of(const std::vector<CardwiseEntry>& entries, const CardwiseResult& result,
                               const CardwiseRateTable& table);

    bool partial() const noexcept { return rated < cameras || carded < cameras; }
    /// "4 of 6 cameras" beside footage and offload figures; empty when they
    /// take in every camera.
    std::string footageCaption() const;
    /// "2 without a rate" beside the camera count; empty when none lacks one.
    std::string camerasCaption() const;
    /// "for 3 of 6 cameras" beside the card count; empty when every camera
    /// has cards.
    std::string cardsCaption() const;

    friend bool operator==(const CardwiseCoverage&, const CardwiseCoverage&) = default;
};

/// The export model of one planner run: header, project settings, a line
/// per camera and per group, per-show and grand totals, the card pull list
/// and the checks. Built in one call; renders itself as CSV text. All
/// arithmetic is the calculator's.
struct CardwiseReport {
    struct Header {
        std::string jobNumber;
        std::string jobName;
        std::string company;
        /// Shooting dates already written for display ("Mar 1, 2026").
        std::vector<std::string> dates;
        std::chrono::system_clock::time_point generated;
        /// "3.0.0 (1)".
        std::string appVersion;
        /// The rate table's "built" text.
        std::string dataBuilt;
        /// The open saved show's name; empty for none.
        std::string showName;

        /// "24-017 Night Shoot | North Co.", else the company, the show name
        /// or "Cardwise storage plan".
        std::string title() const;
        /// "Cardwise_<job number>_<job name>_<yyyy-MM-dd>" (or the show name
        /// as base), every character but letters, marks, numbers and "-"
        /// replaced by "_"; the date is local.
        std::string fileStem() const;
    };

    struct ShowLine {
        /// One camera's footage in the show, GB.
        double footageGB = 0;
        std::int64_t cardsA = 0;
        std::int64_t cardsB = 0;
        /// Slot-B names carry " (B)" in a simultaneous plan.
        std::vector<std::string> names;
    };

    struct CameraLine {
        std::string label;
        std::string name;
        std::string camera;
        std::string mode;
        std::string raster;
        std::string codec;
        std::string quality;
        double fps = 0;
        std::optional<double> mbps;
        /// "no rate" or the rate's confidence.
        std::string rateBasis;
        double gbPerMinute = 0;
        double gbPerMinuteWithHeadroom = 0;
        double rollPercent = 0;
        std::string cardA;
        std::string cardB;
        /// "", "Single", "Simultaneous" or "Relay A→B".
        std::string slotMode;
        std::int64_t spares = 0;
        std::optional<double> recordMinutesA;
        std::optional<double> recordMinutesB;
        std::vector<ShowLine> shows;
    };

    struct GroupLine {
        /// The letters of the group's cameras, as its camera lines give them.
        std::vector<std::string> labels;
        std::int64_t quantity = 1;
        std::string camera;
        /// Imager mode (when named), raster and codec (with its quality
        /// where the codec offers several) joined with " · ".
        std::string format;
        double fps = 0;
        std::optional<double> gbPerMinute;
        std::string cardPlan;
        std::string recordMinutes;
        std::string cardsPerCamera;
        /// The whole row's footage in its first show, GB.
        double footageGB = 0;
    };

    struct PullLine {
        std::string card;
        std::vector<std::int64_t> perShow;
        std::int64_t spares = 0;
        std::int64_t total = 0;
    };

    Header header;
    CardwiseProject project;
    std::vector<CameraLine> cameras;
    std::vector<GroupLine> groups;
    std::vector<CardwiseShowTotals> showTotals;
    CardwiseShowTotals total;
    std::vector<PullLine> pullList;
    std::vector<std::string> checks;
    /// How many cameras the totals and the pull list take in.
    CardwiseCoverage coverage;
    /// How the user's locale writes numbers; used for the frame-rate cells.
    CardwiseNumberStyle numberStyle;

    /// Evaluates the settings' rows grouped and one per camera and lays the
    /// figures out. Cannot fail.
    static CardwiseReport make(const Header& header, const CardwiseSettings& settings, const CardwiseRateTable& table,
                               const std::vector<std::string>& checks, const CardwiseNumberStyle& numberStyle = {});

    /// The report's camera lines' rows: `entries` grouped by set-up, then
    /// one row per camera, cameras without a letter given the next free
    /// ones.
    static std::vector<CardwiseEntry> cameraRows(const std::vector<CardwiseEntry>& entries);

    /// What the cameras' rates are, counted from the camera lines: "rates of
    /// 6 cameras: 1 verified, 2 derived and 1 unverified; 2 cameras without
    /// a rate".
    std::string rateBasisSummary() const;

    /// The cells of the CSV, row by row; rows differ in length.
    std::vector<std::vector<std::string>> rows() const;
    /// rows() as CSV text: cells holding a comma, a quote, a line feed or a
    /// carriage return are quoted, and every row ends with a line feed.
    std::string csv() const;

    /// A stored shooting date ("2026-03-01"); nothing for any other text.
    static std::optional<std::chrono::year_month_day> isoDate(std::string_view text);
    /// "Mar 1, 2026", month names in English whatever the user's language.
    static std::string displayDate(std::chrono::year_month_day date);
    /// The local date of `time` as "2026-03-01".
    static std::string fileDate(std::chrono::system_clock::time_point time);
};

} // namespace reelkit
