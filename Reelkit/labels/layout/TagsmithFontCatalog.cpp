#include "labels/layout/TagsmithFontCatalog.h"

#include <algorithm>

#include <QCollator>
#include <QFontDatabase>

namespace reelkit {
namespace {

QStringList installedOf(const QStringList& families) {
    QStringList installed;
    for (const auto& family : families)
        if (TagsmithFontCatalog::isInstalled(family)) installed.push_back(family);
    return installed;
}

} // namespace

const QStringList& TagsmithFontCatalog::recommendedTextFamilies() {
    static const QStringList families = {"Helvetica Neue", "Avenir Next", "Futura",
                                         "Gill Sans",      "DIN Alternate", "DIN Condensed",
                                         "Arial",          "Verdana"};
    return families;
}

const QStringList& TagsmithFontCatalog::recommendedCodeFamilies() {
    static const QStringList families = {"Menlo", "Monaco", "Courier New", "Andale Mono",
                                         "PT Mono"};
    return families;
}

QStringList TagsmithFontCatalog::recommendedText() { return installedOf(recommendedTextFamilies()); }
QStringList TagsmithFontCatalog::recommendedCode() { return installedOf(recommendedCodeFamilies()); }

bool TagsmithFontCatalog::isInstalled(const QString& family) {
    return QFontDatabase::families().contains(family) && !QFontDatabase::styles(family).isEmpty();
}

QStringList TagsmithFontCatalog::allFamilies() {
    auto families = QFontDatabase::families();
    QCollator collator;
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(families.begin(), families.end(),
              [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    return families;
}

int TagsmithFontCatalog::managerWeight(int weight) {
    if (weight < QFont::Light) return 3;
    if (weight < QFont::Medium) return 5;
    if (weight < QFont::DemiBold) return 6;
    if (weight < QFont::Bold) return 8;
    return 9;
}

} // namespace reelkit
