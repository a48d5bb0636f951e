#include "FakeTokenStore.h"

#include "Managers/AuthManager/TokenJson.h"

FakeTokenStore::FakeTokenStore(std::shared_ptr<State> state)
    : m_state(std::move(state))
{
}

std::unique_ptr<FakeTokenStore> FakeTokenStore::holding(const AuthManagerToken &token, std::shared_ptr<State> state)
{
    // Written directly, so saveCount does not include this token. `state` must not be null.
    state->record = StoredToken::encode(token);
    return std::make_unique<FakeTokenStore>(std::move(state));
}

namespace {

std::optional<AuthManagerToken> decoded(const std::optional<QByteArray> &record)
{
    return record ? StoredToken::decode(*record) : std::nullopt;
}

} // namespace

void FakeTokenStore::State::answerHeldLoads()
{
    for (const TokenLoadCompletion &completion : std::exchange(heldLoads, {}))
        completion(decoded(record));
}

void FakeTokenStore::loadToken(TokenLoadCompletion completion)
{
    if (m_state->holdLoads) {
        m_state->heldLoads.push_back(std::move(completion));
        return;
    }
    completion(decoded(m_state->record));
}

void FakeTokenStore::saveToken(const AuthManagerToken &token)
{
    m_state->record = StoredToken::encode(token);
    ++m_state->saveCount;
}

void FakeTokenStore::deleteToken()
{
    m_state->record.reset();
    ++m_state->deleteCount;
}
