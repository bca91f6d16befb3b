#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace reelkit {

struct TagsmithRenderPlan;
struct MediaProfile;

/// The encoded outputs of one plan.
struct TagsmithRenderOutputs {
    std::vector<std::uint8_t> pngData;
    std::vector<std::uint8_t> pdfData;
    std::vector<std::uint8_t> monochromePNGData;
    std::optional<std::vector<std::uint8_t>> redPlanePNGData;
};

/// Every edit renders the whole set again, but usually only one label has
/// changed: outputs are kept by what is drawn (the plan without its title,
/// stem and fit report, and the medium), so an unchanged label is not drawn
/// and encoded again. Encoding is deterministic, so a kept output is the
/// same, byte for byte, as a fresh one. Locked; the least recently used
/// entries go beyond `capacity`.
class TagsmithRenderCache {
public:
    explicit TagsmithRenderCache(std::size_t capacity = 256) : m_capacity(capacity) {}

    /// The process-wide cache the layout engine uses.
    static TagsmithRenderCache& shared();

    /// Everything that decides the drawing of `plan` on `profile`.
    static std::string keyOf(const TagsmithRenderPlan& plan, const MediaProfile& profile);

    std::optional<TagsmithRenderOutputs> find(const std::string& key);
    void store(const std::string& key, TagsmithRenderOutputs outputs);
    std::size_t size();
    void clear();

private:
    using Entries = std::list<std::pair<std::string, TagsmithRenderOutputs>>;

    std::mutex m_lock;
    std::size_t m_capacity;
    Entries m_entries; // most recently used first
    std::unordered_map<std::string, Entries::iterator> m_index;
};

} // namespace reelkit
