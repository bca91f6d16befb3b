#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace reelkit {

/// The per-user key-value store that settings records live in. Values keep
/// their kind: a byte value (a settings record's JSON), a text, or a flag.
/// Reading a key as the wrong kind gives nothing. Main thread only.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    /// The byte value under `key`; nothing when absent or not a byte value.
    virtual std::optional<std::string> data(std::string_view key) const = 0;
    /// The text value under `key`; nothing when absent or not text.
    virtual std::optional<std::string> text(std::string_view key) const = 0;
    /// The flag under `key`; nothing when absent or not a flag.
    virtual std::optional<bool> flag(std::string_view key) const = 0;
    virtual bool contains(std::string_view key) const = 0;
    /// Every key that holds a value, in no particular order.
    virtual std::vector<std::string> keys() const = 0;

    virtual void setData(std::string_view key, std::string_view bytes) = 0;
    virtual void setText(std::string_view key, std::string_view text) = 0;
    virtual void setFlag(std::string_view key, bool value) = 0;
    virtual void remove(std::string_view key) = 0;

    /// Told why, when a change could not be stored on disk after the last
    /// change could (so once per spell of failures, not once per change).
    /// The value stays changed in memory; the next change tries again.
    using SaveFailureHandler = std::function<void(const std::string& reason)>;
    /// Replaces the handler; an empty one removes it. Stores that keep
    /// nothing on disk never call it.
    virtual void setSaveFailureHandler(SaveFailureHandler handler) { (void)handler; }
    /// Told when a change is stored on disk again after a spell of failures.
    using SaveRecoveredHandler = std::function<void()>;
    /// Replaces the handler; an empty one removes it.
    virtual void setSaveRecoveredHandler(SaveRecoveredHandler handler) { (void)handler; }
    /// The file the values are kept in; nothing for a store kept in memory.
    virtual std::optional<std::string> filePath() const { return std::nullopt; }
    /// Why the file exists but its values could not be read ("Permission
    /// denied", "it is a named pipe, not a file"); nothing when they were
    /// read or there was no file yet. While it is set the store starts from
    /// no values and writes nothing to that file for the rest of the run, so
    /// a file that could not be read is never replaced by defaults.
    virtual std::optional<std::string> unreadable() const { return std::nullopt; }
    /// Why the file's folder cannot be written ("Read-only file system",
    /// "Permission denied"), found when the values were read; nothing when
    /// it can be. While it is set the store keeps the values it read and
    /// writes nothing for the rest of the run.
    virtual std::optional<std::string> unwritable() const { return std::nullopt; }
    /// Where filePath() led when it was a symbolic link as the values were
    /// read. Saves put a file of the store's own in the link's place and
    /// leave what it led to as it was.
    virtual std::optional<std::string> linkTarget() const { return std::nullopt; }
};

/// An in-memory store for tests and for runs that must not touch the user's.
class MemoryUserDefaults final : public UserDefaults {
public:
    struct Bytes {
        std::string value;
        friend bool operator==(const Bytes&, const Bytes&) = default;
    };
    using Value = std::variant<Bytes, std::string, bool>;

    std::optional<std::string> data(std::string_view key) const override;
    std::optional<std::string> text(std::string_view key) const override;
    std::optional<bool> flag(std::string_view key) const override;
    bool contains(std::string_view key) const override;
    std::vector<std::string> keys() const override;

    void setData(std::string_view key, std::string_view bytes) override;
    void setText(std::string_view key, std::string_view text) override;
    void setFlag(std::string_view key, bool value) override;
    void remove(std::string_view key) override;

    /// How many writes (set or remove) this store has taken; lets tests
    /// tell "wrote an equal value" from "wrote nothing".
    int writeCount() const noexcept { return m_writes; }

private:
    std::map<std::string, Value, std::less<>> m_values;
    int m_writes = 0;
};

} // namespace reelkit
