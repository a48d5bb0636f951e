#pragma once

#include "Infrastructures/AppError.h"

#include <functional>
#include <memory>

// Cancellation that reaches children: cancelling a token cancels every token
// made from it with child(), at any depth, and runs their handlers. Tokens are
// cheap handles to shared state; copies are the same token.
//
// The usual shape of work that must stop having effects once cancelled:
//
//   auto token = parent.child();
//   task->onComplete(token.guard([this](const HttpCompletion &c) { ... }));
//   auto registration = token.onCancel([task] { task->cancel(); });
//
// A guarded callback does nothing once its token is cancelled, so after a
// disconnect nothing of that attempt reaches anyone. Main thread only.
class CancellationToken
{
public:
    class Registration;

    // A fresh token that nobody has cancelled.
    CancellationToken();

    CancellationToken child() const;
    void cancel() const;
    bool isCancelled() const;

    // Runs `handler` once when the token is cancelled (at once if it already
    // is). Dropping the registration removes the handler.
    [[nodiscard]] Registration onCancel(std::function<void()> handler) const;

    // `function` wrapped so that it does nothing while the token is cancelled.
    template <class Function>
    auto guard(Function function) const
    {
        return [state = m_state, function = std::move(function)](auto &&...args) mutable {
            if (!isCancelled(state))
                function(std::forward<decltype(args)>(args)...);
        };
    }

    bool operator==(const CancellationToken &other) const { return m_state == other.m_state; }

    struct State;

private:
    explicit CancellationToken(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    static bool isCancelled(const std::shared_ptr<State> &state);

    std::shared_ptr<State> m_state;
};

class CancellationToken::Registration
{
public:
    Registration() = default;
    Registration(Registration &&other) noexcept;
    Registration &operator=(Registration &&other) noexcept;
    ~Registration();
    void release();

private:
    friend class CancellationToken;
    Registration(std::weak_ptr<State> state, quint64 id) : m_state(std::move(state)), m_id(id) {}
    std::weak_ptr<State> m_state;
    quint64 m_id = 0;
};

// The error a piece of work ends with when it was cancelled.
class CancellationError : public AppError
{
public:
    static ErrorPtr make();
    QString domain() const override { return QStringLiteral("Swift.CancellationError"); }
    int code() const override { return 1; }
    QString description() const override { return QStringLiteral("cancelled"); }
};

bool isCancellationError(const ErrorPtr &error);
