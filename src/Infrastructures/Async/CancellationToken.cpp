/*
 * Implements tokens as handles to a shared State that holds the cancelled flag, the handlers and
 * links to child states. Cancelling sets the flag, walks the children depth first and then runs
 * the state's own handlers, so descendants' handlers run before their parent's. That walk happens
 * once per state, which is why child() and onCancel() check the flag before adding anything.
 */
#include "CancellationToken.h"

#include <QList>
#include <QPair>

struct CancellationToken::State
{
    bool cancelled = false;
    // Ids start at 1, so the 0 of an empty Registration matches no handler.
    quint64 nextId = 1;
    QList<QPair<quint64, std::function<void()>>> handlers;
    // Weak, so a parent does not keep its children alive; child() sweeps out the expired ones.
    QList<std::weak_ptr<State>> children;
};

namespace {

void cancelState(const std::shared_ptr<CancellationToken::State> &state)
{
    if (state->cancelled)
        return;
    // Set before anything else runs, so a handler that calls cancel() again returns at once
    // instead of recursing.
    state->cancelled = true;
    // Children first see themselves cancelled before any handler of ours runs
    // work that might look at them.
    const auto children = std::exchange(state->children, {});
    for (const auto &weak : children) {
        if (const auto child = weak.lock())
            cancelState(child);
    }
    // Handlers may register or drop others: take them out before running.
    const auto handlers = std::exchange(state->handlers, {});
    for (const auto &[id, handler] : handlers)
        handler();
}

} // namespace

CancellationToken::CancellationToken() : m_state(std::make_shared<State>()) {}

CancellationToken CancellationToken::child() const
{
    auto child = std::make_shared<State>();
    if (m_state->cancelled) {
        child->cancelled = true;
    } else {
        m_state->children.removeIf([](const std::weak_ptr<State> &c) { return c.expired(); });
        m_state->children.append(child);
    }
    return CancellationToken(child);
}

void CancellationToken::cancel() const
{
    cancelState(m_state);
}

bool CancellationToken::isCancelled() const
{
    return m_state->cancelled;
}

bool CancellationToken::isCancelled(const std::shared_ptr<State> &state)
{
    return state->cancelled;
}

CancellationToken::Registration CancellationToken::onCancel(std::function<void()> handler) const
{
    if (m_state->cancelled) {
        // Runs inside the onCancel() call itself, so the caller must be ready for its effects
        // before it gets the registration back.
        handler();
        return {};
    }
    const quint64 id = m_state->nextId++;
    m_state->handlers.append({id, std::move(handler)});
    return Registration(m_state, id);
}

CancellationToken::Registration::Registration(Registration &&other) noexcept
    : m_state(std::move(other.m_state)), m_id(std::exchange(other.m_id, 0))
{
}

CancellationToken::Registration &CancellationToken::Registration::operator=(Registration &&other) noexcept
{
    if (this != &other) {
        // Without this the handler held so far would stay registered with nothing left to remove
        // it.
        release();
        m_state = std::move(other.m_state);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

CancellationToken::Registration::~Registration()
{
    release();
}

void CancellationToken::Registration::release()
{
    if (const auto state = m_state.lock())
        state->handlers.removeIf([id = m_id](const auto &entry) { return entry.first == id; });
    m_state.reset();
    m_id = 0;
}

ErrorPtr CancellationError::make()
{
    static const ErrorPtr error = std::make_shared<const CancellationError>();
    return error;
}

bool isCancellationError(const ErrorPtr &error)
{
    return errorAs<CancellationError>(error) != nullptr;
}
