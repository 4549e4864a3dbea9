#pragma once

#include <QObject>

class QPlainTextEdit;

// The character limit of a memo, which a QPlainTextEdit does not have: whatever is typed or
// pasted beyond the limit is dropped where it was put in, so the text before and after it
// stays as it was.
class TAppMemoLimit : public QObject
{
    Q_OBJECT

public:
    // Attaches the limit to the memo (it goes with the memo); a second call changes it.
    static void Attach(QPlainTextEdit *AMemo, int AMaxLength);
    // The memo's limit; 0 when it has none.
    static int MaxLength(const QPlainTextEdit *AMemo);

private:
    TAppMemoLimit(QPlainTextEdit *AMemo, int AMaxLength);
    void Enforce();

    QPlainTextEdit *FMemo = nullptr;
    int FMaxLength = 0;
    bool FEnforcing = false;
};
