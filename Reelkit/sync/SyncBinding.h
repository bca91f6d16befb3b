#pragma once

#include <functional>
#include <utility>

namespace reelkit {

/// A two-way link between one field of a page and the value it edits in
/// the sync view model: the page reads through get() when it redraws and
/// writes the user's edits through set(). The functions hold the view model
/// weakly; once it is gone, get() gives a fixed fallback and set() does
/// nothing. Main thread only.
template <class T>
class SyncBinding {
public:
    using Getter = std::function<T()>;
    using Setter = std::function<void(const T&)>;

    SyncBinding(Getter get, Setter set) : m_get(std::move(get)), m_set(std::move(set)) {}

    T get() const { return m_get(); }
    void set(const T& value) const { m_set(value); }

private:
    Getter m_get;
    Setter m_set;
};

} // namespace reelkit
