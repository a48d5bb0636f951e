#pragma once

#include <memory>

// A base for objects that others hold weakly without owning them (delegates,
// windows). weakHandle() expires when the object is destroyed, so a holder
// simply stops calling it. Use from the owning thread only.
class WeaklyReferenced
{
public:
    WeaklyReferenced() = default;
    WeaklyReferenced(const WeaklyReferenced &) = delete;
    WeaklyReferenced &operator=(const WeaklyReferenced &) = delete;
    virtual ~WeaklyReferenced() = default;

    std::weak_ptr<WeaklyReferenced> weakHandle() const { return m_handle; }

private:
    // Owns nothing; only marks this object's lifetime for weak handles.
    std::shared_ptr<WeaklyReferenced> m_handle{this, [](WeaklyReferenced *) {}};
};

// A weak reference to a WeaklyReferenced-derived T.
template <class T>
class WeakRef
{
public:
    WeakRef() = default;
    WeakRef(T *target) { reset(target); }

    void reset(T *target)
    {
        m_target = target;
        m_handle = target ? target->weakHandle() : std::weak_ptr<WeaklyReferenced>();
    }
    // The target while it lives, else null.
    T *get() const { return m_handle.expired() ? nullptr : m_target; }
    explicit operator bool() const { return get() != nullptr; }
    T *operator->() const { return get(); }
    bool isAlive() const { return !m_handle.expired(); }
    // Whether this refers to `target` and it still lives (a destroyed
    // target's address may already belong to a new object).
    bool refersTo(const T *target) const { return isAlive() && m_target == target; }

private:
    T *m_target = nullptr;
    std::weak_ptr<WeaklyReferenced> m_handle;
};
