/*
 * Turns the reason a stream ended by itself into diagnostics text; only a failure adds a summary
 * of its stored error.
 */
#include "NdgrFinishReason.h"

#include "ConnectionDiagnostics.h"

QString NdgrFinishReason::description() const
{
    switch (m_case) {
    case Case::programEnded:
        return QStringLiteral("サーバーから放送終了を確認");
    case Case::noNextPosition:
        return QStringLiteral("次の取得位置なし（放送終了は未確認）");
    case Case::failure:
        return QStringLiteral("通信・解析失敗 ") + ConnectionDiagnostics::errorSummary(m_error);
    }
    return QString();
}
