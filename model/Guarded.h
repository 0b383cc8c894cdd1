#pragma once

#include <mutex>
#include <utility>

// One value behind a leaf lock of its own, handed out as a copy. For the
// small process-wide flags that several threads read and write.
template <typename T>
class Guarded
{
public:
    explicit Guarded(T value) : m_value(std::move(value)) {}

    T get() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_value;
    }

    void set(T value)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_value = std::move(value);
    }

private:
    mutable std::mutex m_mutex;
    T m_value;
};
