/*
 * Encodes a token into a record on saving and decodes it on every load, so a record that a test
 * has changed goes through the decoder too.
 */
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

std::optional<AuthManagerToken> FakeTokenStore::loadToken()
{
    if (!m_state->record)
        return std::nullopt;
    return StoredToken::decode(*m_state->record);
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
