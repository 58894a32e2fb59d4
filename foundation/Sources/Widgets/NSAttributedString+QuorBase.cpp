#include "NSAttributedString+QuorBase.h"

#include <QRegularExpression>
#include <QTextDocument>

QString jx_HTMLRepresentation(const QTextDocument& self) {
    const QString html = self.toHtml();
    // The writer produces a complete document; keep what lies inside the body element.
    static const QRegularExpression bodyOpen(QStringLiteral("<body\\b[^>]*>"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression bodyClose(QStringLiteral("</body\\s*>"),
                                              QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch open = bodyOpen.match(html);
    QString body = html;
    if (open.hasMatch()) {
        const qsizetype start = open.capturedEnd();
        const QRegularExpressionMatch close = bodyClose.match(html, start);
        body = html.mid(start, close.hasMatch() ? close.capturedStart() - start : -1);
    }
    // Anything of the scaffolding that is left (a writer without a body element).
    static const QRegularExpression scaffolding(
        QStringLiteral(
            "<!DOCTYPE[^>]*>|<\\?xml[^>]*\\?>|</?html\\b[^>]*>|<head\\b.*?</head\\s*>|</?body\\b[^>]*>"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    body.remove(scaffolding);
    return body.trimmed();
}
