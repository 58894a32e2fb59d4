/*
 * Measures text in two ways. jx_sizeForFont splits the string at every line break, takes the
 * widest line, and stacks one font height per line. jx_rectForRange walks the document's blocks
 * from the one holding location and their laid-out lines. For each line it takes the part inside
 * the range, unites those pieces in document coordinates, then shifts the result by the scroll
 * bars' values.
 */
#include "NSString+JXBaseText.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>

#include <algorithm>

QSizeF jx_sizeForFont(const QString& self, const QFont* font) {
    if (!font) return {};
    const QFontMetricsF metrics(*font);
    qreal width = 0;
    // CRLF is tried first, so it counts as a single break.
    const QStringList lines = self.split(QRegularExpression(QStringLiteral("\r\n|\n|\r|\u2029|\u2028")));
    for (const QString& line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    // A trailing break adds an empty line: "ab\ncd\n" is three lines high. An empty string still
    // measures one line.
    return QSizeF(width, metrics.height() * std::max<qsizetype>(1, lines.size()));
}

QRectF jx_rectForRange(const QTextEdit& self, int location, int length) {
    const QTextDocument* document = self.document();
    const int characters = document->characterCount() - 1; // without the final paragraph separator
    // A location equal to the character count is allowed and gives a zero-width rectangle at the
    // end.
    if (location < 0 || length < 0 || location > characters) return {};
    // The end is clamped, so a range that runs past the text stops at its last character.
    const int end = std::min(location + length, characters);
    QRectF united;
    const QAbstractTextDocumentLayout* layout = document->documentLayout();
    for (QTextBlock block = document->findBlock(location); block.isValid() && block.position() <= end;
         block = block.next()) {
        const QTextLayout* textLayout = block.layout();
        if (!textLayout) continue;
        const QRectF blockRect = layout->blockBoundingRect(block);
        const int from = std::max(location, block.position()) - block.position();
        // Block offsets stop before the block's separator.
        const int to = std::min(end, block.position() + block.length() - 1) - block.position();
        for (int i = 0; i < textLayout->lineCount(); ++i) {
            const QTextLine line = textLayout->lineAt(i);
            const int lineStart = line.textStart(), lineEnd = line.textStart() + line.textLength();
            const int a = std::max(from, lineStart), b = std::min(to, lineEnd);
            // Lines that the range does not reach are skipped; a zero-length range keeps just the
            // caret's zero-width spot.
            if (a > b || (a == b && length > 0)) continue;
            const qreal x1 = line.cursorToX(a), x2 = line.cursorToX(b);
            const QRectF r(blockRect.x() + std::min(x1, x2), blockRect.y() + line.y(), std::abs(x2 - x1),
                           line.height());
            united = united.isNull() ? r : united.united(r);
        }
    }
    // Document coordinates to the viewport's: less the scroll position.
    return united.translated(-self.horizontalScrollBar()->value(), -self.verticalScrollBar()->value());
}
