#include "platform/UserDefaults.h"

namespace reelkit {

std::optional<std::string> MemoryUserDefaults::data(std::string_view key) const {
    auto it = m_values.find(key);
    if (it == m_values.end()) return std::nullopt;
    if (const auto* bytes = std::get_if<Bytes>(&it->second)) return bytes->value;
    return std::nullopt;
}

std::optional<std::string> MemoryUserDefaults::text(std::string_view key) const {
    auto it = m_values.find(key);
    if (it == m_values.end()) return std::nullopt;
    if (const auto* text = std::get_if<std::string>(&it->second)) return *text;
    return std::nullopt;
}

std::optional<bool> MemoryUserDefaults::flag(std::string_view key) const {
    auto it = m_values.find(key);
    if (it == m_values.end()) return std::nullopt;
    if (const auto* value = std::get_if<bool>(&it->second)) return *value;
    return std::nullopt;
}

bool MemoryUserDefaults::contains(std::string_view key) const {
    return m_values.find(key) != m_values.end();
}

std::vector<std::string> MemoryUserDefaults::keys() const {
    std::vector<std::string> result;
    result.reserve(m_values.size());
    for (const auto& [key, value] : m_values) result.push_back(key);
    return result;
}

void MemoryUserDefaults::setData(std::string_view key, std::string_view bytes) {
    m_values.insert_or_assign(std::string(key), Bytes{std::string(bytes)});
    ++m_writes;
}

void MemoryUserDefaults::setText(std::string_view key, std::string_view text) {
    m_values.insert_or_assign(std::string(key), std::string(text));
    ++m_writes;
}

void MemoryUserDefaults::setFlag(std::string_view key, bool value) {
    m_values.insert_or_assign(std::string(key), value);
    ++m_writes;
}

void MemoryUserDefaults::remove(std::string_view key) {
    auto it = m_values.find(key);
    if (it == m_values.end()) return;
    m_values.erase(it);
    ++m_writes;
}

} // namespace reelkit
