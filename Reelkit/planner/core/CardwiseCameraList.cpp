#include "planner/core/CardwiseCameraList.h"

#include <fmt/format.h>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "planner/core/CardwiseDetail.h"

namespace reelkit {

using cardwise_detail::saturatingAdd;

namespace {

constexpr std::int64_t lettersInAlphabet = 26;

// Hands out the free letters of the sequence in order. Letters in use are
// kept as positions, so a list of long letters is never copied.
class LetterSource {
public:
    void reserve(std::string_view label) {
        if (const auto position = CardwiseCameraList::position(label)) m_used.insert(*position);
    }

    std::vector<std::string> take(std::int64_t count) {
        std::vector<std::string> result;
        if (count <= 0) return result;
        result.reserve(static_cast<std::size_t>(std::min<std::int64_t>(count, cardwiseMaxCamerasPerRow)));
        while (static_cast<std::int64_t>(result.size()) < count) {
            ++m_next;
            if (!m_used.insert(m_next).second) continue;
            result.push_back(CardwiseCameraList::label(m_next));
        }
        return result;
    }

private:
    std::unordered_set<std::int64_t> m_used;
    // Every position up to here is in use or handed out.
    std::int64_t m_next = 0;
};

} // namespace

std::optional<std::string> cameraName(CardwiseCameraNaming naming, std::string_view label) {
    if (label.empty()) return std::nullopt;
    switch (naming) {
    case CardwiseCameraNaming::automatic:
        return std::nullopt;
    case CardwiseCameraNaming::letter:
        return fmt::format("CAM {}", label);
    case CardwiseCameraNaming::number:
    case CardwiseCameraNaming::numberLetter: {
        const auto position = CardwiseCameraList::position(label);
        if (!position) return std::nullopt;
        if (naming == CardwiseCameraNaming::number) return fmt::format("CAM {:02}", *position);
        return fmt::format("CAM {:02}/{}", *position, label);
    }
    }
    return std::nullopt;
}

std::string CardwiseCameraList::label(std::int64_t position) {
    if (position < 1) return {};
    const auto repetitions = static_cast<std::size_t>((position - 1) / lettersInAlphabet + 1);
    return std::string(repetitions, static_cast<char>('A' + (position - 1) % lettersInAlphabet));
}

std::optional<std::int64_t> CardwiseCameraList::position(std::string_view label) noexcept {
    if (label.empty()) return std::nullopt;
    const char letter = label.front();
    if (letter < 'A' || letter > 'Z') return std::nullopt;
    for (char c : label) {
        if (c != letter) return std::nullopt;
    }
    // A label long enough to overflow the position is not one the sequence
    // can reach.
    if (label.size() > static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max() / lettersInAlphabet - 1))
        return std::nullopt;
    return (static_cast<std::int64_t>(label.size()) - 1) * lettersInAlphabet + (letter - 'A') + 1;
}

std::vector<std::string> CardwiseCameraList::nextLabels(std::int64_t count, const std::set<std::string>& inUse) {
    LetterSource source;
    for (const auto& label : inUse) source.reserve(label);
    return source.take(count);
}

std::vector<CardwiseEntry> CardwiseCameraList::expanded(const std::vector<CardwiseEntry>& entries) {
    LetterSource source;
    for (const auto& entry : entries) {
        for (const auto& label : entry.labels) source.reserve(label);
    }
    std::vector<CardwiseEntry> result;
    for (const auto& entry : entries) {
        const auto count = cardwiseCameraCount(entry.quantity);
        auto cameras = entry.listedCameras();
        if (static_cast<std::int64_t>(cameras.size()) > count) cameras.resize(static_cast<std::size_t>(count));
        // A camera named but left without a letter keeps its place and its
        // name under the next free letter.
        for (auto& camera : cameras)
            if (camera.label.empty()) camera.label = std::move(source.take(1).front());
        for (auto& label : source.take(count - static_cast<std::int64_t>(cameras.size())))
            cameras.push_back(CardwiseEntry::Camera{std::move(label), {}});
        result.reserve(result.size() + cameras.size());
        for (std::size_t i = 0; i < cameras.size(); ++i) {
            CardwiseEntry row = entry;
            if (i > 0) row.id = Uuid::random();
            row.quantity = 1;
            row.labels = {std::move(cameras[i].label)};
            row.names.clear();
            if (!cameras[i].name.empty()) row.names = {std::move(cameras[i].name)};
            result.push_back(std::move(row));
        }
    }
    return result;
}

std::vector<CardwiseEntry> CardwiseCameraList::grouped(const std::vector<CardwiseEntry>& entries) {
    std::vector<CardwiseEntry> result;
    std::vector<std::vector<CardwiseEntry::Camera>> cameras;
    std::unordered_map<CardwiseEntry::SetupSignature, std::size_t> positions;
    for (const auto& entry : entries) {
        const auto quantity = std::max<std::int64_t>(entry.quantity, 1);
        auto [it, isNew] = positions.try_emplace(entry.setupSignature(), result.size());
        // A group full to what one row can stand for gives way to a new
        // row of the same set-up, so that every row reads back from a file.
        if (isNew || saturatingAdd(result[it->second].quantity, quantity) > cardwiseMaxCamerasPerRow) {
            it->second = result.size();
            result.push_back(entry);
            result.back().quantity = quantity;
            cameras.push_back(entry.listedCameras());
            continue;
        }
        auto& row = result[it->second];
        row.quantity += quantity;
        auto more = entry.listedCameras();
        auto& list = cameras[it->second];
        list.insert(list.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    for (std::size_t i = 0; i < result.size(); ++i) result[i].setCameras(cameras[i]);
    return result;
}

} // namespace reelkit
