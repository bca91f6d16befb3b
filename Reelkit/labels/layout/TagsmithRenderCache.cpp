#include "labels/layout/TagsmithRenderCache.h"

#include <fmt/format.h>

#include "labels/layout/TagsmithRenderPlan.h"
#include "labels/model/MediaProfile.h"

namespace reelkit {
namespace {

// Doubles in hexadecimal so that the key is exact; texts with their length
// so that no two plans share a key.
void add(std::string& key, double value) { fmt::format_to(std::back_inserter(key), "{:a};", value); }

void add(std::string& key, std::string_view text) {
    fmt::format_to(std::back_inserter(key), "{}:{};", text.size(), text);
}

void add(std::string& key, const QRectF& rect) {
    add(key, rect.x());
    add(key, rect.y());
    add(key, rect.width());
    add(key, rect.height());
}

void add(std::string& key, const std::optional<std::string>& text) {
    if (text) add(key, std::string_view(*text));
    else key += "-;";
}

} // namespace

TagsmithRenderCache& TagsmithRenderCache::shared() {
    static TagsmithRenderCache cache;
    return cache;
}

std::string TagsmithRenderCache::keyOf(const TagsmithRenderPlan& plan, const MediaProfile& profile) {
    std::string key;
    key.reserve(256 + 96 * plan.texts.size());
    add(key, std::string_view(profile.identifier));
    add(key, plan.size.width());
    add(key, plan.size.height());
    add(key, plan.scale);
    key += "F";
    for (const auto& fill : plan.fills) {
        add(key, fill.rect);
        key += fill.ink == TagsmithInk::red ? "r;" : "b;";
    }
    key += "I";
    for (const auto& image : plan.images) {
        add(key, image.rect);
        // Images come from the logo cache, which hands out one shared image
        // per decoded logo; its key changes whenever the pixels could.
        fmt::format_to(std::back_inserter(key), "{};", image.image.cacheKey());
    }
    key += "T";
    for (const auto& text : plan.texts) {
        add(key, std::string_view(text.text));
        fmt::format_to(std::back_inserter(key), "{};", static_cast<int>(text.style));
        add(key, text.rect);
        key += text.ink == TagsmithInk::red ? "r;" : "b;";
        add(key, text.fonts.text);
        add(key, text.fonts.code);
        key += text.fonts.uppercase ? "u;" : "l;";
        add(key, text.xScale);
    }
    return key;
}

std::optional<TagsmithRenderOutputs> TagsmithRenderCache::find(const std::string& key) {
    std::lock_guard lock(m_lock);
    const auto found = m_index.find(key);
    if (found == m_index.end()) return std::nullopt;
    m_entries.splice(m_entries.begin(), m_entries, found->second);
    return found->second->second;
}

void TagsmithRenderCache::store(const std::string& key, TagsmithRenderOutputs outputs) {
    std::lock_guard lock(m_lock);
    if (const auto found = m_index.find(key); found != m_index.end()) {
        found->second->second = std::move(outputs);
        m_entries.splice(m_entries.begin(), m_entries, found->second);
        return;
    }
    m_entries.emplace_front(key, std::move(outputs));
    m_index[key] = m_entries.begin();
    while (m_entries.size() > m_capacity) {
        m_index.erase(m_entries.back().first);
        m_entries.pop_back();
    }
}

std::size_t TagsmithRenderCache::size() {
    std::lock_guard lock(m_lock);
    return m_entries.size();
}

void TagsmithRenderCache::clear() {
    std::lock_guard lock(m_lock);
    m_entries.clear();
    m_index.clear();
}

} // namespace reelkit
