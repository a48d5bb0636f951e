#pragma once

#include <QObject>
#include <QPointer>
#include <QtGlobal>

// Holds a delegate without owning it, the way every manager here holds the
// window it reports to.
//
// The delegate object must also be a QObject (a view controller, or a test
// fake deriving from QObject): once that object is destroyed, get() returns
// nullptr, so a late timer tick or network answer reaches no one.
template <typename Delegate>
class WeakDelegate
{
public:
    WeakDelegate() = default;
    explicit WeakDelegate(Delegate *delegate) { reset(delegate); }

    void reset(Delegate *delegate = nullptr)
    {
        m_delegate = delegate;
        m_object = delegate ? dynamic_cast<QObject *>(delegate) : nullptr;
        if (delegate && !m_object)
            qFatal("A delegate must be a QObject so that it can be held weakly.");
    }

    // The delegate while it exists, else nullptr.
    Delegate *get() const { return m_object ? m_delegate : nullptr; }
    bool isAlive() const { return !m_object.isNull(); }

    // Whether this refers to `delegate` and it still exists (a destroyed
    // delegate's address may already belong to a new object).
    bool refersTo(const Delegate *delegate) const { return isAlive() && m_delegate == delegate; }

private:
    Delegate *m_delegate = nullptr;
    QPointer<QObject> m_object;
};
