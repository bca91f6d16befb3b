#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/UserDefaults.h"

namespace reelkit::test {

/// Settings storage that counts the writes of each key, so that a test can
/// tell a stored change from a skipped one. Everything else is `Inner`'s.
template <class Inner = MemoryUserDefaults>
class CountingDefaults final : public UserDefaults {
public:
    template <class... Args>
    explicit CountingDefaults(Args&&... args)
        : inner(std::forward<Args>(args)...) {}

    std::optional<std::string> data(std::string_view key) const override { return inner.data(key); }
    std::optional<std::string> text(std::string_view key) const override { return inner.text(key); }
    std::optional<bool> flag(std::string_view key) const override { return inner.flag(key); }
    bool contains(std::string_view key) const override { return inner.contains(key); }
    std::vector<std::string> keys() const override { return inner.keys(); }
    void setData(std::string_view key, std::string_view bytes) override {
        ++writes[std::string(key)];
        inner.setData(key, bytes);
    }
    void setText(std::string_view key, std::string_view value) override { inner.setText(key, value); }
    void setFlag(std::string_view key, bool value) override { inner.setFlag(key, value); }
    void remove(std::string_view key) override { inner.remove(key); }

    Inner inner;
    std::map<std::string, int> writes;
};

} // namespace reelkit::test
