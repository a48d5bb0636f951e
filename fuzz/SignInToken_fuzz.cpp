// Feeds arbitrary sign-in callbacks (the page that navigates and the address it
// navigates to) and arbitrary keychain records through the account's decoding,
// and checks that a token that is accepted survives being stored and read back.

#include "FuzzSupport.h"
#include "Infrastructures/ServiceHosts.h"
#include "Managers/AuthManager/AuthCallback.h"
#include "Managers/AuthManager/TokenJson.h"

#include <cstdint>

namespace {

using FuzzSupport::require;

// What the keychain hands back is text, so the record passes through a QString
// both ways, as TokenStore does.
void requireStoredRoundTrip(const AuthManagerToken &token)
{
    const QString kept = QString::fromUtf8(StoredToken::encode(token));
    require(StoredToken::decode(kept.toUtf8()) == token, "a stored token reads back different or not at all");
}

void checkCallback(const QByteArray &input)
{
    // The navigating page's address on the first line, the callback below it.
    const qsizetype newline = input.indexOf('\n');
    const QUrl source(QString::fromUtf8(newline < 0 ? QByteArray() : input.left(newline)));
    const QUrl callback(QString::fromUtf8(newline < 0 ? input : input.mid(newline + 1)));
    if (AuthCallback::isTrustedSource(source)) {
        const QUrl trusted = ServiceHosts::origin(ServiceHosts::makerCallbackKey);
        require(source.host().compare(trusted.host(), Qt::CaseInsensitive) == 0, "a page of another host is trusted");
    }
    if (!AuthCallback::isCallbackUrl(callback))
        return;
    const std::optional<QString> response = AuthCallback::responseValue(callback);
    if (!response)
        return;
    if (const std::optional<AuthManagerToken> token = TokenResponse::decode(response->toUtf8()))
        requireStoredRoundTrip(*token);
}

void checkStoredRecord(const QByteArray &input)
{
    const QString kept = QString::fromUtf8(input);
    if (const std::optional<AuthManagerToken> token = StoredToken::decode(kept.toUtf8()))
        requireStoredRoundTrip(*token);
}

} // namespace

// Input: one byte choosing a callback or a keychain record, then its text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzSupport::runPickedCheck(data, size, {checkCallback, checkStoredRecord});
}
