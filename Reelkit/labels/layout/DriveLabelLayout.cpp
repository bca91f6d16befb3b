// The drive label, the logo column shared with box labels, and the whole set
// in print order.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "labels/layout/LabelLayoutEngine.h"
#include "labels/layout/TagsmithLogoImageCache.h"
#include "labels/model/TagsmithLayoutError.h"
#include "platform/UnicodeText.h"

namespace reelkit {
namespace {

std::string orFallback(const std::string& text, const char* fallback) {
    return text.empty() ? std::string(fallback) : text;
}

} // namespace

std::vector<TagsmithRenderedLabel> LabelLayoutEngine::renderDeliverableSet(
    const TagsmithSet& set) const {
    // Every plan first, in print order, so that the labels an edit changed
    // are drawn side by side rather than one after another.
    std::vector<TagsmithRenderPlan> plans;
    std::vector<std::int64_t> copyCounts;
    for (const auto& drive : set.orderedDrives()) {
        plans.push_back(drivePlanFor(drive.id, set));
        copyCounts.push_back(set.driveLabelCopies);
    }
    if (set.printBoxLabels)
        for (auto role : allCopies) {
            const auto rows = set.driveListRows(role);
            if (set.orderedDrives(role).empty() || rows.empty()) continue;
            for (auto& plan : boxPlans(role, rows, set)) {
                plans.push_back(std::move(plan));
                copyCounts.push_back(set.boxLabelCopies);
            }
        }
    if (set.printWarningLabel) {
        plans.push_back(warningPlan(set));
        copyCounts.push_back(1);
    }
    const auto rendered = renderAll(plans);
    std::vector<TagsmithRenderedLabel> labels;
    for (std::size_t i = 0; i < rendered.size(); ++i) {
        auto more = copies(rendered[i], copyCounts[i]);
        labels.insert(labels.end(), std::make_move_iterator(more.begin()),
                      std::make_move_iterator(more.end()));
    }
    return labels;
}

std::vector<TagsmithRenderedLabel> LabelLayoutEngine::copies(const TagsmithRenderedLabel& label,
                                                             std::int64_t count) {
    if (count < 2) return {label};
    std::vector<TagsmithRenderedLabel> result;
    result.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 1; i <= count; ++i) {
        auto copy = label;
        copy.descriptor.title += fmt::format(" ({}/{})", i, count);
        copy.descriptor.fileStem += fmt::format("-copy{}", i);
        result.push_back(std::move(copy));
    }
    return result;
}

TagsmithRenderedLabel LabelLayoutEngine::renderDriveLabel(const Uuid& driveId,
                                                          const TagsmithSet& set) const {
    return render(drivePlanFor(driveId, set));
}

TagsmithRenderPlan LabelLayoutEngine::drivePlanFor(const Uuid& driveId,
                                                  const TagsmithSet& set) const {
    const auto drive = std::find_if(set.drives.begin(), set.drives.end(),
                                    [&](const Drive& d) { return d.id == driveId; });
    if (drive == set.drives.end()) throw TagsmithLayoutError::missingDrive(driveId);
    const auto info = set.derivedDriveInfo(driveId);
    if (!info) throw TagsmithLayoutError::missingDerivedInfo(driveId);
    return drivePlan(*drive, *info, set);
}

TagsmithRenderPlan LabelLayoutEngine::drivePlan(const Drive& drive, const TagsmithDriveInfo& info,
                                                const TagsmithSet& set) const {
    const double H = height();
    const double u = H / 128;
    const double pad = 10 * u;

    const auto project = orFallback(set.project.name, "UNTITLED PROJECT");
    const auto name = orFallback(drive.name, "UNNAMED DRIVE");
    const auto date = orFallback(set.project.date, "NO DATE");
    const auto content = orFallback(info.contentLine, "NO CONTENT SPECIFIED");
    const auto role = set.roleLabel(drive.copy);
    const bool roleInName = UnicodeText::upperCased(name).find(role) != std::string::npos;
    const auto nameLine = roleInName ? name : fmt::format("{}  |  {}", name, role);
    const auto detailLine = fmt::format("Drive {} of {}  |  {}", info.number, info.total, date);

    const auto lineAt = [&](std::string text, TagsmithTextStyle style, double y, double h,
                            TagsmithElement element) {
        return TagsmithTextLine::of(std::move(text), style, QRectF(pad, y * u, 0, h * u), set,
                                    element);
    };
    std::vector<TagsmithTextLine> lines = {
        lineAt(project, TagsmithTextStyle::header, 6, 30, TagsmithElement::driveHeader),
        lineAt(nameLine, TagsmithTextStyle::code, 38, 31, TagsmithElement::driveName),
        lineAt(detailLine, TagsmithTextStyle::detail, 70, 29, TagsmithElement::driveDetail),
        lineAt(content, TagsmithTextStyle::smallMono, 100, 26, TagsmithElement::driveContent),
    };

    // Small portable SSDs take labels of at most 3 inches; only TZe tape
    // is cut to the label's length that way.
    const bool capped = set.samsungFormatLimit && m_profile.isTZe();
    const double cap = std::ceil(static_cast<double>(m_profile.dpi) * 3.0);
    std::optional<double> maxReserved;
    if (capped) maxReserved = (cap - 2 * pad) * 0.5;
    const auto logo = logoColumn(set, TagsmithLogoTarget::drive, pad, maxReserved);
    const double reserved = logo ? logo->reservedWidth : 0.0;

    const double natural = measuredLabelWidth(lines, 360 * u, u);
    const double total = natural + reserved;
    double labelWidth = total;
    if (capped && total > cap) {
        labelWidth = cap;
        const double available = cap - 2 * pad - reserved;
        double widest = 0;
        for (const auto& line : lines)
            widest = std::max(widest, textWidth(line.text, line.style, u, line.fonts));
        const double fitWidth = available < 1 ? 1 : available;
        const double xScale = widest > fitWidth ? fitWidth / widest : 1.0;
        for (auto& line : lines) {
            line.rect.setWidth(available);
            line.xScale = xScale;
        }
    } else {
        for (auto& line : lines) line.rect.setWidth(total - 2 * pad - reserved);
    }
    auto [texts, images] = place(logo, std::move(lines), labelWidth, pad);

    TagsmithRenderPlan plan;
    plan.descriptor.kind = TagsmithLabelKind::drive(drive.id);
    plan.descriptor.title = roleInName ? name : fmt::format("{} {}", name, role);
    plan.descriptor.fileStem =
        tagsmithFileSafe(fmt::format("drive-{}-{}-{}", info.number, defaultTerm(drive.copy), name));
    plan.size = QSizeF(labelWidth, H);
    plan.texts = std::move(texts);
    plan.images = std::move(images);
    plan.fit.status = TagsmithFitStatus::fits();
    plan.fit.requiredHeightDots = m_profile.printableWidthDots;
    plan.fit.availableHeightDots = m_profile.printableWidthDots;
    if (logo && logo->reducedToFit)
        plan.fit.messages.emplace_back("Logo reduced to fit the 3 in Samsung limit.");
    plan.scale = u;
    return plan;
}

std::optional<TagsmithLogoColumn> LabelLayoutEngine::logoColumn(
    const TagsmithSet& set, TagsmithLogoTarget target, double pad,
    std::optional<double> maxReservedWidth) const {
    if (!set.logo) return std::nullopt;
    const auto& logo = *set.logo;
    if (!(target == TagsmithLogoTarget::drive ? logo.onDriveLabels : logo.onBoxLabels))
        return std::nullopt;
    auto image = TagsmithLogoImageCache::shared().image(logo.pngData);
    if (!image || image->width() == 0 || image->height() == 0) return std::nullopt;

    const double H = height();
    const double u = H / 128;
    const double room = H - 20 * u;
    const double s = std::clamp(logo.scale, TagsmithLogo::minimumScale, TagsmithLogo::maximumScale);
    const double tallest = std::min(room * s, room);
    const double widest = 2 * room * s;
    const double aspect = static_cast<double>(image->width()) / image->height();
    double width = tallest * aspect;
    double heightDots = tallest;
    if (width > widest) {
        width = widest;
        heightDots = widest / aspect;
    }
    TagsmithLogoColumn column;
    if (maxReservedWidth && *maxReservedWidth < width + pad) {
        width = std::max(*maxReservedWidth - pad, 1.0);
        heightDots = width / aspect;
        column.reducedToFit = true;
    }
    column.size = QSize(std::max(1, static_cast<int>(std::round(width))),
                        std::max(1, static_cast<int>(std::round(heightDots))));
    column.image = std::move(*image);
    column.placement = logo.placement;
    column.reservedWidth = pad + column.size.width();
    return column;
}

std::pair<std::vector<TagsmithTextLine>, std::vector<TagsmithImage>> LabelLayoutEngine::place(
    const std::optional<TagsmithLogoColumn>& logo, std::vector<TagsmithTextLine> texts,
    double labelWidth, double pad) const {
    if (!logo) return {std::move(texts), {}};
    const double y = std::round((height() - logo->size.height()) * 0.5);
    double x = 0;
    if (logo->placement == TagsmithLogoPlacement::left) {
        for (auto& text : texts) text.rect.translate(logo->reservedWidth, 0);
        x = std::round(pad);
    } else {
        x = std::round(labelWidth - pad - logo->size.width());
    }
    TagsmithImage image;
    image.rect = QRectF(x, y, logo->size.width(), logo->size.height());
    image.image = logo->image;
    return {std::move(texts), {std::move(image)}};
}

} // namespace reelkit
