#pragma once

#include <QString>

namespace reelkit {

/// The fonts that drawings, labels and pages measure: DejaVu Sans and DejaVu
/// Sans Mono, and Inter Medium for the frame-line leader, from the system's
/// font folders, by path: a file fontconfig already lists is used under the
/// family it lists, any other is registered once per process, so that widths
/// never depend on what fontconfig would substitute.
struct FontRegistry {
    struct Families {
        QString sans;
        QString mono;
        /// The leader's family, drawn at medium weight: Inter, its Medium
        /// face registered from the file, when fonts-inter is installed;
        /// else the sans family.
        QString leader;
        bool leaderIsInter = false;
    };
    /// Registers the fonts on first use (thread-safe) and returns their
    /// family names; the system's general and fixed fonts when the files are
    /// missing. Needs a QGuiApplication.
    static const Families& families();
    /// Reads the system's font configuration and its caches ahead of the
    /// first font, once, from any thread and without a QGuiApplication; the
    /// first text laid out then does not wait for them. A call while another
    /// thread reads them waits for that reading.
    static void prepareConfiguration() noexcept;
};

} // namespace reelkit
