#include "labels/layout/TagsmithRenderPlan.h"

#include <algorithm>

#include "labels/layout/TagsmithFontCatalog.h"
#include "platform/FontRegistry.h"

namespace reelkit {

bool TagsmithTextStyles::isCode(TagsmithTextStyle style) noexcept {
    switch (style) {
    case TagsmithTextStyle::code:
    case TagsmithTextStyle::codeSmall:
    case TagsmithTextStyle::smallMono:
    case TagsmithTextStyle::list:
    case TagsmithTextStyle::listCompact: return true;
    default: return false;
    }
}

double TagsmithTextStyles::baseSize(TagsmithTextStyle style) noexcept {
    switch (style) {
    case TagsmithTextStyle::header: return 22;
    case TagsmithTextStyle::code: return 22;
    case TagsmithTextStyle::codeSmall: return 15;
    case TagsmithTextStyle::detail: return 22;
    case TagsmithTextStyle::detailBold: return 15;
    case TagsmithTextStyle::smallMono: return 20;
    case TagsmithTextStyle::list: return 16;
    case TagsmithTextStyle::listCompact: return 14;
    case TagsmithTextStyle::warningReversed: return 20;
    case TagsmithTextStyle::warningBody: return 20;
    case TagsmithTextStyle::warningBodyLarge: return 26;
    }
    return 22;
}

QFont::Weight TagsmithTextStyles::weight(TagsmithTextStyle style) noexcept {
    switch (style) {
    case TagsmithTextStyle::code: return QFont::DemiBold;
    case TagsmithTextStyle::codeSmall:
    case TagsmithTextStyle::list:
    case TagsmithTextStyle::listCompact: return QFont::Normal;
    default: return QFont::Bold;
    }
}

bool TagsmithTextStyles::isCentred(TagsmithTextStyle style) noexcept {
    return style == TagsmithTextStyle::warningReversed || style == TagsmithTextStyle::warningBody ||
           style == TagsmithTextStyle::warningBodyLarge;
}

TagsmithTextAttributes TagsmithTextStyles::attributes(TagsmithTextStyle style,
                                                      const QColor& textColor, double scale,
                                                      const TagsmithFonts& fonts) {
    const bool code = isCode(style);
    const auto& chosen = code ? fonts.code : fonts.text;
    QString family;
    if (chosen) {
        const auto wanted = QString::fromStdString(*chosen);
        if (TagsmithFontCatalog::isInstalled(wanted)) family = wanted;
    }
    if (family.isEmpty())
        family = code ? FontRegistry::families().mono : FontRegistry::families().sans;
    QFont font(family);
    // Labels are drawn on devices of 72 dots per inch, so a point is a dot.
    font.setPointSizeF(std::max(baseSize(style) * scale, 0.01));
    font.setWeight(weight(style));
    font.setKerning(false);
    font.setHintingPreference(QFont::PreferNoHinting);
    if (code) font.setStyleHint(QFont::Monospace);
    return {font, textColor};
}

TagsmithTextLine TagsmithTextLine::of(std::string text, TagsmithTextStyle style, QRectF rect,
                                      const TagsmithSet& set, TagsmithElement element) {
    TagsmithTextLine line;
    line.text = std::move(text);
    line.style = style;
    line.rect = rect;
    line.ink = set.redElements.contains(element) ? TagsmithInk::red : TagsmithInk::black;
    line.fonts = set.fonts;
    return line;
}

bool TagsmithRenderPlan::hasRedInk() const noexcept {
    return std::any_of(texts.begin(), texts.end(),
                       [](const auto& t) { return t.ink == TagsmithInk::red; }) ||
           std::any_of(fills.begin(), fills.end(),
                       [](const auto& f) { return f.ink == TagsmithInk::red; });
}

} // namespace reelkit
