#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace reelkit {

/// Which label fonts are recommended and installed, every installed family
/// for the font pickers, and the weight classes of the text styles. Asks the
/// font database every time; keeps nothing.
struct TagsmithFontCatalog {
    static const QStringList& recommendedTextFamilies();
    static const QStringList& recommendedCodeFamilies();

    /// The installed families of recommendedTextFamilies(), in list order.
    static QStringList recommendedText();
    /// The installed families of recommendedCodeFamilies(), in list order.
    static QStringList recommendedCode();
    /// Every installed family, sorted as file browsers sort (embedded
    /// numbers by value).
    static QStringList allFamilies();
    /// True only when the font database lists `family` with at least one
    /// style; a family fontconfig would merely substitute does not count.
    static bool isInstalled(const QString& family);
    /// The weight class of a font weight: 3 below light, 5 up to medium, 6
    /// up to semibold, 8 up to bold, 9 from bold on.
    static int managerWeight(int weight);
};

} // namespace reelkit
