#include "uAppMemoLimit.h"

#include <QPlainTextEdit>
#include <QTextCursor>

#include <algorithm>

void TAppMemoLimit::Attach(QPlainTextEdit *AMemo, int AMaxLength)
{
    if (!AMemo)
        return;
    TAppMemoLimit *limit = AMemo->findChild<TAppMemoLimit *>(QString(), Qt::FindDirectChildrenOnly);
    if (!limit)
        limit = new TAppMemoLimit(AMemo, AMaxLength);
    limit->FMaxLength = std::max(0, AMaxLength);
    limit->Enforce();
}

int TAppMemoLimit::MaxLength(const QPlainTextEdit *AMemo)
{
    const TAppMemoLimit *limit =
        AMemo ? AMemo->findChild<TAppMemoLimit *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    return limit ? limit->FMaxLength : 0;
}

TAppMemoLimit::TAppMemoLimit(QPlainTextEdit *AMemo, int AMaxLength)
    : QObject(AMemo)
    , FMemo(AMemo)
    , FMaxLength(AMaxLength)
{
    connect(AMemo, &QPlainTextEdit::textChanged, this, [this] { Enforce(); });
}

void TAppMemoLimit::Enforce()
{
    if (FEnforcing || FMaxLength < 1)
        return;
    // The document counts a paragraph break as one character, as the text does.
    const int length = FMemo->document()->characterCount() - 1;
    const int excess = length - FMaxLength;
    if (excess <= 0)
        return;
    FEnforcing = true;
    // What was just typed or pasted ends at the cursor; text set by the program puts the
    // cursor at the start, and then the end goes.
    QTextCursor cursor = FMemo->textCursor();
    const int position = cursor.position();
    if (position >= excess) {
        cursor.setPosition(position - excess);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
    } else {
        cursor.setPosition(length - excess);
        cursor.setPosition(length, QTextCursor::KeepAnchor);
    }
    cursor.removeSelectedText();
    FMemo->setTextCursor(cursor);
    FEnforcing = false;
}
