#pragma once

#include <QString>

namespace reelkit {

/// The fonts that drawings, labels and pages measure: DejaVu Sans and DejaVu
/// Sans Mono from the system's font folder, registered by path once per
/// process, so that widths never depend on what fontconfig would substitute.
struct FontRegistry {
    struct Families {
        QString sans;
        QString mono;
    };
    /// Registers the fonts on first use (thread-safe) and returns their
    /// family names; the system's general and fixed fonts when the files are
    /// missing. Needs a QGuiApplication.
    static const Families& families();
};

} // namespace reelkit
