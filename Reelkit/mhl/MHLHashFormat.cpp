/*
 * Turns checksum kinds into their text names and back, judges whether a recorded digest has the
 * right shape, and puts format lists and records into comparable form. The text from toString()
 * carries the rest: lookup by name, the sort order and the hash of a record all derive from it, so
 * changing a name changes all three.
 */
#include "mhl/MHLHashFormat.h"

#include <algorithm>

namespace reelkit {

std::string_view toString(MHLHashFormat format) noexcept {
    switch (format) {
    case MHLHashFormat::xxh64: return "xxh64";
    case MHLHashFormat::xxh3: return "xxh3";
    case MHLHashFormat::xxh128: return "xxh128";
    case MHLHashFormat::md5: return "md5";
    case MHLHashFormat::sha1: return "sha1";
    case MHLHashFormat::c4: return "c4";
    case MHLHashFormat::xxh32: return "xxh32";
    }
    // Reached by a value outside the enumeration, which thus gets empty text.
    return "";
}

std::optional<MHLHashFormat> mhlHashFormatFromString(std::string_view raw) noexcept {
    for (const auto format : allMHLHashFormats)
        if (toString(format) == raw) return format;
    return std::nullopt;
}

const std::set<MHLHashFormat>& ascMHLv2Formats() {
    static const std::set<MHLHashFormat> formats = {
        MHLHashFormat::xxh64, MHLHashFormat::xxh3, MHLHashFormat::xxh128,
        MHLHashFormat::md5,   MHLHashFormat::sha1, MHLHashFormat::c4};
    return formats;
}

const std::vector<MHLHashFormat>& sealableFormats() {
    static const std::vector<MHLHashFormat> formats = [] {
        std::vector<MHLHashFormat> list;
        for (const auto format : allMHLHashFormats)
            if (ascMHLv2Formats().count(format)) list.push_back(format);
        return list;
    }();
    return formats;
}

bool isWellFormedDigest(MHLHashFormat format, std::string_view value) noexcept {
    if (format == MHLHashFormat::c4) {
        static constexpr std::string_view alphabet =
            "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
        // Two characters of prefix and 88 digits make 90. The digit search starts at index 2, past
        // the prefix; the alphabet has no 0, I, O or l.
        return value.size() == 90 && value.substr(0, 2) == "c4" &&
               value.find_first_not_of(alphabet, 2) == std::string_view::npos;
    }
    std::size_t length = 0;
    switch (format) {
    case MHLHashFormat::xxh32: length = 8; break;
    case MHLHashFormat::xxh64:
    case MHLHashFormat::xxh3: length = 16; break;
    case MHLHashFormat::xxh128:
    case MHLHashFormat::md5: length = 32; break;
    case MHLHashFormat::sha1: length = 40; break;
    case MHLHashFormat::c4: break;
    }
    return value.size() == length && value.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

bool rawValueLess(MHLHashFormat a, MHLHashFormat b) noexcept { return toString(a) < toString(b); }

std::vector<MHLHashFormat> sortedByRawValue(std::vector<MHLHashFormat> formats) {
    // Asked for every file a verification reads, nearly always of one or
    // two formats: sorted in place, where stable_sort would take a buffer.
    if (formats.size() <= 8) {
        // An insertion sort: upper_bound finds the place of *at in the sorted part before it, and
        // rotate moves it there. {xxh64, md5, c4} becomes {md5, xxh64, c4}, then {c4, md5, xxh64}.
        for (auto at = formats.begin(); at != formats.end(); ++at)
            std::rotate(std::upper_bound(formats.begin(), at, *at, rawValueLess), at, at + 1);
    } else {
        std::stable_sort(formats.begin(), formats.end(), rawValueLess);
    }
    // unique() drops neighbouring repeats, so it has to follow the sort.
    formats.erase(std::unique(formats.begin(), formats.end()), formats.end());
    return formats;
}

} // namespace reelkit

std::size_t std::hash<reelkit::MHLHashRecord>::operator()(
    const reelkit::MHLHashRecord& record) const noexcept {
    std::size_t seed = 0;
    auto mix = [&seed](std::size_t value) {
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    const std::hash<std::string_view> text;
    mix(text(reelkit::toString(record.format)));
    mix(text(record.value));
    for (const auto* optional : {&record.action, &record.hashDate}) {
        // Presence is mixed in by itself, so that an absent text and an empty one take different
        // steps.
        mix(optional->has_value() ? 1 : 0);
        if (*optional) mix(text(**optional));
    }
    return seed;
}
