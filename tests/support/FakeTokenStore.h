#pragma once

#include "Managers/AuthManager/TokenStoreProtocol.h"

#include <QByteArray>
#include <memory>
#include <optional>
#include <vector>

// An in-memory keychain for the account manager. It keeps the record as the
// real store would (the token JSON), so tests can look at what was stored.
// The record lives in a shared state that the test keeps after handing the
// store to an AuthManager. A load answers at once, unless the state holds it
// back to stand for a keychain that is slow to answer.
class FakeTokenStore : public TokenStoreProtocol
{
public:
    struct State {
        std::optional<QByteArray> record;
        int saveCount = 0;
        int deleteCount = 0;
        bool holdLoads = false;
        std::vector<TokenLoadCompletion> heldLoads;

        // Answers the held loads with the record as it is now.
        void answerHeldLoads();
    };

    explicit FakeTokenStore(std::shared_ptr<State> state = std::make_shared<State>());

    // A store that starts with `token` saved.
    static std::unique_ptr<FakeTokenStore> holding(const AuthManagerToken &token, std::shared_ptr<State> state);

    void loadToken(TokenLoadCompletion completion) override;
    void saveToken(const AuthManagerToken &token) override;
    void deleteToken() override;

    const std::shared_ptr<State> &state() const { return m_state; }

private:
    std::shared_ptr<State> m_state;
};
