/*
 * Runs SQL with named parameters on a database session and keeps track of nested transactions and
 * reads. Each query passes through Statement, which checks the thread, takes the parsed SQL from a
 * cache and binds the values, before the session executes it. Only the outermost transaction or
 * read reaches the session; inner ones just move the counters FDepth and FReadDepth.
 * TDbTransaction and TDbReadTransaction tie those counters to a scope, and rows the log holds back
 * are flushed when the outermost one ends. The TDbValue functions convert between database values
 * and the program's types.
 */
#include "uDbConnection.h"

#include <framework/uAppGuard.h>
#include <framework/uDateUtils.h>
#include <framework/uFormat.h>
#include <framework/uLogger.h>
#include <framework/uStringUtils.h>

#include <QThread>

namespace {

// A digit cannot start a name, so ":1" is left in the SQL as plain text, while letters of any
// alphabet are accepted.
bool IsNameStart(QChar AChar)
{
    return AChar.isLetter() || AChar == QLatin1Char('_');
}

bool IsNameChar(QChar AChar)
{
    return AChar.isLetterOrNumber() || AChar == QLatin1Char('_');
}

// Copies a quoted part up to its closing character; a doubled closing character inside
// stays part of it, which is how SQL escapes quotes.
qsizetype CopyQuoted(const QString &ASql, qsizetype AStart, QChar AClose, QString &AOut)
{
    // Returns the position just after the closing character: for 'a''b' starting at 0 the doubled
    // quote at 2 and 3 is copied whole and the result is 6. A quote that is never closed runs to
    // the end of the text.
    qsizetype i = AStart + 1;
    AOut += ASql.at(AStart);
    while (i < ASql.size()) {
        const QChar c = ASql.at(i);
        AOut += c;
        ++i;
        if (c == AClose) {
            if (i < ASql.size() && ASql.at(i) == AClose) {
                AOut += AClose;
                ++i;
                continue;
            }
            break;
        }
    }
    return i;
}

} // namespace

qsizetype TDbResultSet::ColumnIndex(const QString &AName) const
{
    // With duplicate column names the first one wins.
    for (qsizetype i = 0; i < Columns.size(); ++i) {
        if (Columns.at(i).compare(AName, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QVariant TDbResultSet::Value(qsizetype ARow, const QString &AColumn) const
{
    const qsizetype column = ColumnIndex(AColumn);
    if (column < 0)
        throw EDbError(
            Format(QStringLiteral("Wynik zapytania nie zawiera kolumny %s."), {AColumn}));
    if (ARow < 0 || ARow >= Rows.size())
        throw ERangeError(Format(QStringLiteral("Indeks wiersza poza zakresem (%d)."), {ARow}));
    const QVariantList &row = Rows.at(ARow);
    // A row shorter than the column list gives a null value instead of an error.
    return column < row.size() ? row.at(column) : QVariant();
}

namespace {

// A row of a generic result, for sessions that only answer with whole results.
class TDbVariantRow final : public IDbRow
{
public:
    TDbVariantRow(const QStringList &AColumns, const QVariantList &ARow)
        : FColumns(AColumns)
        , FRow(ARow)
    {}

    int ColumnCount() const override { return int(FColumns.size()); }
    QString ColumnName(int AColumn) const override { return FColumns.value(AColumn); }
    QVariant Value(int AColumn) const override { return FRow.value(AColumn); }

private:
    // Both are references into the caller's result, so a row object must not be kept after the
    // visit that received it.
    const QStringList &FColumns;
    const QVariantList &FRow;
};

} // namespace

void IDbSession::ExecuteRows(const TDbStatement &AStatement, const TDbRowVisitor &AVisit)
{
    // The whole result is held in memory while its rows are visited, and only the first result set
    // is passed on.
    const TDbResult result = Execute(AStatement);
    if (result.Sets.isEmpty())
        return;
    const TDbResultSet &set = result.Sets.first();
    for (const QVariantList &row : set.Rows)
        AVisit(TDbVariantRow(set.Columns, row));
}

TDbConnection::TDbConnection()
    : FOwnerThread(QThread::currentThread())
{}

TDbConnection::~TDbConnection()
{
    // An exception must not leave a destructor, so a failed close, for example on another thread
    // than the owner's, is only logged.
    try {
        Close();
    } catch (const std::exception &e) {
        TLogger::Error(TAppGuard::ErrorText(e));
    }
    // The list is emptied before anyone is told, so an observer that unregisters itself in
    // ConnectionDestroyed does not disturb the loop.
    const QList<IDbConnectionObserver *> observers = FObservers;
    FObservers.clear();
    for (IDbConnectionObserver *observer : observers)
        observer->ConnectionDestroyed(*this);
}

template <typename Notify> void TDbConnection::NotifyObservers(Notify ANotify)
{
    // A copy: an observer may unregister itself while it is told.
    const QList<IDbConnectionObserver *> observers = FObservers;
    for (IDbConnectionObserver *observer : observers) {
        // An observer told earlier may have removed, and even destroyed, this one; checking the
        // live list avoids calling it.
        if (FObservers.contains(observer))
            ANotify(observer);
    }
}

void TDbConnection::Open(std::unique_ptr<IDbSession> ASession, const TDbConnectionInfo &AInfo)
{
    // Close throws when called from another thread than the owner's, so a connection in use
    // elsewhere cannot be taken over here.
    if (IsConnected())
        Close();
    FSession = std::move(ASession);
    FInfo = AInfo;
    // The thread that opens the connection becomes its owner, whichever thread constructed the
    // object.
    FOwnerThread = QThread::currentThread();
    FDepth = 0;
    FRollbackOnly = false;
    NotifyObservers(
        [this](IDbConnectionObserver *AObserver) { AObserver->ConnectionOpened(*this); });
}

void TDbConnection::Close()
{
    if (!IsConnected())
        return;
    CheckUsable();
    if (FDepth > 0) {
        // The counters are cleared before the rollback, and a rollback that fails is only logged,
        // so closing always goes on to release the session.
        FDepth = 0;
        FRollbackOnly = false;
        try {
            FSession->Rollback();
        } catch (const EAppError &e) {
            TLogger::Error(e.Message());
        }
        // Rows the log kept back while the transaction was open still reach the table.
        TLogger::FlushPending();
    }
    FReadOpen = false;
    // Observers are told after the session is gone; a query made from ConnectionClosed fails in
    // CheckUsable.
    FSession.reset();
    NotifyObservers(
        [this](IDbConnectionObserver *AObserver) { AObserver->ConnectionClosed(*this); });
}

void TDbConnection::CheckUsable() const
{
    if (QThread::currentThread() != FOwnerThread)
        throw EDbError(QStringLiteral(
            "Połączenie z bazą danych może być używane tylko w wątku, który je otworzył."));
    if (!FSession)
        throw EDbError(QStringLiteral("Brak połączenia z bazą danych."));
}

IDbSession &TDbConnection::Session()
{
    CheckUsable();
    return *FSession;
}

void TDbConnection::AddObserver(IDbConnectionObserver *AObserver)
{
    if (AObserver && !FObservers.contains(AObserver))
        FObservers.append(AObserver);
}

void TDbConnection::RemoveObserver(IDbConnectionObserver *AObserver)
{
    FObservers.removeAll(AObserver);
}

// Reduces the many Qt types to the few a session has to handle. Small integers become int, and an
// unsigned int becomes a 64-bit one, so that 4294967295 does not turn negative.
QVariant TDbConnection::NormalizeParamValue(const QVariant &AValue)
{
    switch (AValue.typeId()) {
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
        return QVariant(AValue.toInt());
    case QMetaType::UInt:
        return QVariant(static_cast<qlonglong>(AValue.toUInt()));
    case QMetaType::QDateTime:
        // An invalid date is sent as a null that still carries its type, so the session can tell
        // what kind of null it is.
        return AValue.toDateTime().isValid() ? AValue : QVariant(QMetaType::fromType<QDateTime>());
    case QMetaType::QDate:
        return AValue.toDate().isValid() ? AValue : QVariant(QMetaType::fromType<QDate>());
    case QMetaType::QString:
        // A null string must stay null; passing it through the conversion could turn it into an
        // empty text.
        return AValue.isNull() ? AValue : QVariant(TStringUtils::WithValidUtf16(AValue.toString()));
    default:
        break;
    }
    if (AValue.metaType() == QMetaType::fromType<TMoney>())
        return TDbValue::FromMoney(AValue.value<TMoney>());
    return AValue;
}

// Replaces each :name by "?" and lists the names in order of appearance, repeats included: "a = :x
// OR b = :x" gives "a = ? OR b = ?" with x twice. Quoted text, bracketed names and comments are
// copied untouched, so a colon inside them, as in '12:30', starts no parameter.
TDbConnection::TParsedSql TDbConnection::Parse(const QString &ASql)
{
    QStringList names;
    QString out;
    out.reserve(ASql.size());
    qsizetype i = 0;
    const qsizetype n = ASql.size();
    while (i < n) {
        const QChar c = ASql.at(i);
        const QChar next = i + 1 < n ? ASql.at(i + 1) : QChar();
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            i = CopyQuoted(ASql, i, c, out);
        } else if (c == QLatin1Char('[')) {
            i = CopyQuoted(ASql, i, QLatin1Char(']'), out);
        } else if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
            const qsizetype end = ASql.indexOf(QLatin1Char('\n'), i);
            // The line break itself is left for the next round, and a comment on the last line
            // ends with the text.
            const qsizetype stop = end < 0 ? n : end;
            out += ASql.mid(i, stop - i);
            i = stop;
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            const qsizetype end = ASql.indexOf(QStringLiteral("*/"), i + 2);
            const qsizetype stop = end < 0 ? n : end + 2;
            out += ASql.mid(i, stop - i);
            i = stop;
        } else if (c == QLatin1Char(':') && next == QLatin1Char(':')) {
            // A double colon is SQL syntax, not a parameter; both characters are taken together,
            // or the second would be read as the start of a name.
            out += QStringLiteral("::");
            i += 2;
        } else if (c == QLatin1Char(':') && IsNameStart(next)) {
            qsizetype end = i + 1;
            while (end < n && IsNameChar(ASql.at(end)))
                ++end;
            names.append(ASql.mid(i + 1, end - i - 1));
            out += QLatin1Char('?');
            i = end;
        } else {
            out += c;
            ++i;
        }
    }
    return {out, names};
}

TDbStatement TDbConnection::Bind(const QString &ASql, const TParsedSql &AParsed,
                                 const TDbParams &AParams)
{
    TDbStatement statement;
    statement.Sql = ASql;
    statement.PositionalSql = AParsed.PositionalSql;
    statement.Values.reserve(AParsed.Names.size());
    // Values gets one entry for each "?", in order, while Params gets one for each distinct name.
    // With :Id and :id in the SQL and one parameter Id, Values holds two entries and Params one.
    for (const QString &name : AParsed.Names) {
        const TDbParam *found = nullptr;
        for (const TDbParam &param : AParams) {
            if (param.Name == name) {
                found = &param;
                break;
            }
        }
        // Runs only when no name matched exactly, so an exact match is preferred over one that
        // differs in case.
        for (qsizetype i = 0; !found && i < AParams.size(); ++i) {
            if (AParams.at(i).Name.compare(name, Qt::CaseInsensitive) == 0)
                found = &AParams.at(i);
        }
        if (!found)
            throw EDbError(Format(QStringLiteral("Brak wartości parametru :%s."), {name}));
        const QVariant value = NormalizeParamValue(found->Value);
        statement.Values.append(value);
        bool seen = false;
        for (const TDbParam &used : std::as_const(statement.Params)) {
            if (used.Name.compare(name, Qt::CaseInsensitive) == 0)
                seen = true;
        }
        if (!seen)
            statement.Params.append({found->Name, value});
    }
    return statement;
}

TDbStatement TDbConnection::Prepare(const QString &ASql, const TDbParams &AParams)
{
    return Bind(ASql, Parse(ASql), AParams);
}

TDbStatement TDbConnection::Statement(const QString &ASql, const TDbParams &AParams)
{
    CheckUsable();
    // Parsing depends on the SQL text alone, so its result can be reused with other values and
    // even after the connection is reopened.
    auto parsed = FParsed.constFind(ASql);
    if (parsed == FParsed.constEnd()) {
        constexpr qsizetype MaxParsed = 256;
        // A full cache is emptied as a whole, which keeps it bounded for programs that build SQL
        // texts on the fly. Parsed is set again by the insert, as clearing invalidates the
        // iterator.
        if (FParsed.size() >= MaxParsed)
            FParsed.clear();
        parsed = FParsed.insert(ASql, Parse(ASql));
    }
    return Bind(ASql, *parsed, AParams);
}

TDbResult TDbConnection::Run(const QString &ASql, const TDbParams &AParams)
{
    const TDbStatement statement = Statement(ASql, AParams);
    // Statement has already checked the thread and the session, so FSession can be used directly.
    return FSession->Execute(statement);
}

void TDbConnection::QueryRows(const QString &ASql, const TDbParams &AParams,
                              const TDbRowVisitor &AVisit)
{
    const TDbStatement statement = Statement(ASql, AParams);
    FSession->ExecuteRows(statement, AVisit);
}

qint64 TDbConnection::Exec(const QString &ASql, const TDbParams &AParams)
{
    return Run(ASql, AParams).RowsAffected;
}

TDbResultSet TDbConnection::Query(const QString &ASql, const TDbParams &AParams)
{
    TDbResult result = Run(ASql, AParams);
    // Further result sets are dropped; ExecBatch is the call that returns them all.
    return result.Sets.isEmpty() ? TDbResultSet() : std::move(result.Sets.first());
}

TDbResult TDbConnection::ExecBatch(const QString &ASql, const TDbParams &AParams)
{
    return Run(ASql, AParams);
}

QVariant TDbConnection::Value(const QString &ASql, const TDbParams &AParams)
{
    const TDbResultSet set = Query(ASql, AParams);
    // No row and a null in the first column look the same to the caller.
    if (set.Rows.isEmpty() || set.Rows.first().isEmpty())
        return QVariant();
    return set.Rows.first().first();
}

void TDbConnection::BeginRead()
{
    CheckUsable();
    // Inside a transaction or another read only the counter moves. FReadOpen then stays as it was,
    // which tells EndRead whether there is a read of its own to end.
    if (FReadDepth > 0 || FDepth > 0) {
        ++FReadDepth;
        return;
    }
    // A read that could not begin leaves nothing to end.
    FSession->BeginRead();
    FReadDepth = 1;
    FReadOpen = true;
}

void TDbConnection::EndRead()
{
    // The order matters: an unmatched call stops before the counter could go below zero, an inner
    // end only counts down, and the last one stops if StartTransaction or Close has already ended
    // the read.
    if (FReadDepth == 0 || --FReadDepth > 0 || !FReadOpen)
        return;
    FReadOpen = false;
    if (FSession)
        FSession->EndRead();
    // Rows the log kept back while the read was open reach the table now.
    TLogger::FlushPending();
}

void TDbConnection::StartTransaction()
{
    CheckUsable();
    // An open read is ended first so that the session can begin a write transaction. FReadDepth is
    // kept, so the EndRead calls still to come just count down.
    if (FReadOpen) {
        FReadOpen = false;
        FSession->EndRead();
    }
    if (FDepth == 0) {
        // Begin comes before the counter is raised, so a failure here leaves the connection
        // outside any transaction.
        FSession->Begin();
        FRollbackOnly = false;
    }
    ++FDepth;
}

// Ends the outermost transaction; Commit and Rollback call it once FDepth is 1. A commit turns
// into a rollback when an inner part was rolled back.
void TDbConnection::EndTransaction(bool ACommit)
{
    const bool rolledBackInside = FRollbackOnly;
    // The log's rows that waited for this transaction go to disk with its COMMIT.
    const bool withLog = ACommit && !rolledBackInside && TLogger::WriteHeldRowsBeforeCommit(this);
    // Cleared before the session is called, so the connection counts as outside a transaction even
    // if the commit or rollback throws.
    FDepth = 0;
    FRollbackOnly = false;
    try {
        if (ACommit && !rolledBackInside) {
            try {
                FSession->Commit();
            } catch (...) {
                // A commit that failed leaves the engine's transaction open; end it so the
                // connection is usable again.
                try {
                    FSession->Rollback();
                } catch (const EAppError &) {
                }
                // Passes on the error of the commit; one from the rollback above is swallowed so
                // that it cannot hide the cause.
                throw;
            }
        } else {
            FSession->Rollback();
        }
    } catch (...) {
        if (withLog)
            TLogger::HeldRowsCommitted(false);
        TLogger::FlushPending();
        throw;
    }
    if (withLog)
        TLogger::HeldRowsCommitted(true);
    TLogger::FlushPending();
    // The caller asked for a commit and must learn that nothing was saved. Example: two starts
    // make the depth 2, the inner Rollback lowers it to 1 and sets FRollbackOnly, and the outer
    // Commit rolls back and throws here.
    if (ACommit && rolledBackInside)
        throw EDbError(QStringLiteral(
            "Transakcja została wycofana, ponieważ jedna z jej części nie powiodła się."));
}

void TDbConnection::Commit()
{
    // Tested before CheckUsable, so a call after Close, which has already rolled back, does
    // nothing instead of throwing.
    if (FDepth == 0)
        return;
    CheckUsable();
    if (FDepth > 1) {
        --FDepth;
        return;
    }
    EndTransaction(true);
}

void TDbConnection::Rollback()
{
    if (FDepth == 0)
        return;
    CheckUsable();
    if (FDepth > 1) {
        --FDepth;
        // An inner part cannot be undone alone, so the session is left as it is and the whole
        // transaction is marked to be rolled back at its outermost end.
        FRollbackOnly = true;
        return;
    }
    EndTransaction(false);
}

TDbTransaction::TDbTransaction(TDbConnection &AConnection)
    : FConnection(AConnection)
{
    FConnection.StartTransaction();
}

TDbTransaction::~TDbTransaction()
{
    // Leaving the scope without Commit, by an early return or an exception, rolls back. Errors are
    // logged because a throw during unwinding would end the program.
    if (FDone)
        return;
    try {
        FConnection.Rollback();
    } catch (const std::exception &e) {
        TLogger::Error(TAppGuard::ErrorText(e));
    }
}

TDbReadTransaction::TDbReadTransaction(TDbConnection &AConnection)
    : FConnection(AConnection)
{
    FConnection.BeginRead();
}

TDbReadTransaction::~TDbReadTransaction()
{
    try {
        FConnection.EndRead();
    } catch (const std::exception &e) {
        TLogger::Error(TAppGuard::ErrorText(e));
    }
}

void TDbTransaction::Commit()
{
    // Set before the call, so that a commit that throws is not followed by a rollback from the
    // destructor; EndTransaction has already ended the transaction by then.
    FDone = true;
    FConnection.Commit();
}

QString TDbValue::ToString(const QVariant &AValue)
{
    if (AValue.isNull())
        return QString();
    if (AValue.typeId() == QMetaType::QDateTime)
        return TDateUtils::ToStorageText(AValue.toDateTime());
    if (AValue.typeId() == QMetaType::QDate)
        return TDateUtils::ToStorageText(AValue.toDate());
    return AValue.toString();
}

int TDbValue::ToInt(const QVariant &AValue, int ADefault)
{
    if (AValue.isNull())
        return ADefault;
    bool ok = false;
    // Text is trimmed first, so " 12 " gives 12; text that is no number or does not fit an int
    // gives ADefault.
    const int value = AValue.typeId() == QMetaType::QString ? AValue.toString().trimmed().toInt(&ok)
                                                            : AValue.toInt(&ok);
    return ok ? value : ADefault;
}

qint64 TDbValue::ToInt64(const QVariant &AValue, qint64 ADefault)
{
    if (AValue.isNull())
        return ADefault;
    bool ok = false;
    const qint64 value = AValue.typeId() == QMetaType::QString
                             ? AValue.toString().trimmed().toLongLong(&ok)
                             : AValue.toLongLong(&ok);
    return ok ? value : ADefault;
}

bool TDbValue::ToBool(const QVariant &AValue)
{
    if (AValue.isNull())
        return false;
    if (AValue.typeId() == QMetaType::Bool)
        return AValue.toBool();
    // Any number but zero is True, also when stored as text; text that is not a number counts as
    // False.
    return ToInt64(AValue, 0) != 0;
}

QDateTime TDbValue::ToDateTime(const QVariant &AValue)
{
    if (AValue.isNull())
        return QDateTime();
    if (AValue.typeId() == QMetaType::QDateTime)
        return AValue.toDateTime();
    // A date without a time becomes the first moment of that day.
    if (AValue.typeId() == QMetaType::QDate)
        return AValue.toDate().startOfDay();
    return TDateUtils::DateTimeFromStorageText(AValue.toString());
}

QDate TDbValue::ToDate(const QVariant &AValue)
{
    if (AValue.isNull())
        return QDate();
    if (AValue.typeId() == QMetaType::QDate)
        return AValue.toDate();
    if (AValue.typeId() == QMetaType::QDateTime)
        return AValue.toDateTime().date();
    return TDateUtils::DateFromStorageText(AValue.toString());
}

// The stored type decides the reading: integers are whole złote, so 5 means 5 zł, floating-point
// numbers are rounded to grosze, and the rest is parsed as text. A null gives a default TMoney,
// but text that is no amount throws.
TMoney TDbValue::ToMoney(const QVariant &AValue)
{
    if (AValue.isNull())
        return TMoney();
    switch (AValue.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return TMoney::FromDouble(AValue.toDouble()).RoundedToGrosze();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return TMoney::FromZlote(AValue.toLongLong());
    default:
        break;
    }
    if (AValue.metaType() == QMetaType::fromType<TMoney>())
        return AValue.value<TMoney>().RoundedToGrosze();
    const std::optional<TMoney> parsed = TMoney::Parse(AValue.toString().trimmed());
    if (!parsed)
        throw EConvertError(
            Format(QStringLiteral("Wartość \"%s\" nie jest kwotą."), {AValue.toString()}));
    return parsed->RoundedToGrosze();
}

QVariant TDbValue::FromMoney(TMoney AValue)
{
    // Money travels as text with two decimals, which avoids binary rounding. The comma is replaced
    // because SQL expects a point: "12,50" becomes "12.50".
    QString text = AValue.RoundedToGrosze().Text(2, false);
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    return QVariant(text);
}
