/*
 * Steers a scripted server process through two files in the test's folder. Rules and settings
 * gather in FScript, and each setter writes the whole object to script.json again, so a test can
 * change the answers while the server runs. What the server received comes back through log.jsonl,
 * which Events() reads and parses afresh at every call; the other queries filter that list, so two
 * calls may differ if the server logged something in between.
 */
#include "TdsTestServer.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

namespace {

QJsonValue JsonOf(const QVariant &AValue)
{
    // Null is tested before the type: a null QDateTime would otherwise go out as an empty string
    // instead of JSON null.
    if (AValue.isNull())
        return QJsonValue::Null;
    switch (AValue.typeId()) {
    case QMetaType::QDateTime:
        return AValue.toDateTime().toString(Qt::ISODateWithMs);
    case QMetaType::QDate:
        return AValue.toDate().toString(Qt::ISODate);
    default:
        return QJsonValue::fromVariant(AValue);
    }
}

// The driver's own look-ups, which no test scripts.
bool IsDriverQuery(const QString &ASql)
{
    // The type look-up is matched by its beginning, whatever arguments follow. The SET must be the
    // whole text, so a longer batch that starts with it still counts as the test's own.
    const QString text = ASql.trimmed();
    return text.startsWith(QStringLiteral("sp_datatype_info"), Qt::CaseInsensitive)
           || text.startsWith(QStringLiteral("EXEC sp_datatype_info"), Qt::CaseInsensitive)
           || text.compare(QStringLiteral("SET QUOTED_IDENTIFIER ON"), Qt::CaseInsensitive) == 0;
}

} // namespace

TTdsTestServer::TTdsTestServer()
{
    // The script is written before the process that gets its path starts; with no rules yet it
    // holds an empty object. A failed start does not throw here, so a test asks IsRunning() before
    // it connects.
    WriteScript();
    FServer.Start(QStringLiteral("tests/support/database/tds_server.py"),
                  {QStringLiteral("--script"), FFolder.FilePath(QStringLiteral("script.json")),
                   QStringLiteral("--log"), FFolder.FilePath(QStringLiteral("log.jsonl"))},
                  FError);
}

TTdsTestServer::~TTdsTestServer() = default;

TDbConnectionParams TTdsTestServer::Params(const QString &ADatabase, const QString &AUser,
                                           const QString &APassword) const
{
    TDbConnectionParams params;
    params.Name = QStringLiteral("Serwer testowy");
    params.Provider = QStringLiteral("SQL Server");
    params.Server = QStringLiteral("127.0.0.1");
    params.Port = FServer.Port();
    params.Database = ADatabase;
    params.UserName = AUser;
    params.Password = APassword;
    return params;
}

// One column "id" of type "int" with the rows 1 and 2 becomes
// {"columns":[{"name":"id","type":"int"}],"rows":[[1],[2]]}. Values are matched to columns by
// position alone, and the length of a row is not checked against the columns.
QJsonObject TTdsTestServer::Rows(const QList<TColumn> &AColumns, const QList<QVariantList> &ARows)
{
    QJsonArray columns;
    for (const TColumn &column : AColumns)
        columns.append(QJsonObject{{QStringLiteral("name"), column.Name},
                                   {QStringLiteral("type"), column.Type}});
    QJsonArray rows;
    for (const QVariantList &row : ARows) {
        QJsonArray values;
        for (const QVariant &value : row)
            values.append(JsonOf(value));
        rows.append(values);
    }
    return {{QStringLiteral("columns"), columns}, {QStringLiteral("rows"), rows}};
}

QJsonObject TTdsTestServer::Value(const QString &AType, const QVariant &AValue)
{
    // A single row with a single column that has an empty name: Value("int", 5) gives the rows
    // [[5]].
    return Rows({{QString(), AType}}, {{AValue}});
}

QJsonObject TTdsTestServer::RowCount(qint64 ACount)
{
    return {{QStringLiteral("rowcount"), ACount}};
}

QJsonObject TTdsTestServer::Info(const QString &AText, int ANumber)
{
    return {{QStringLiteral("info"), AText}, {QStringLiteral("number"), ANumber}};
}

QJsonObject TTdsTestServer::Error(const QString &AText, int ANumber)
{
    return {{QStringLiteral("error"), AText}, {QStringLiteral("number"), ANumber}};
}

void TTdsTestServer::AddRule(QJsonObject ARule)
{
    // toArray() returns a copy, so the longer array has to be put back into FScript before the
    // script is written. For the first rule the key is still missing and the copy starts empty.
    QJsonArray rules = FScript.value(QStringLiteral("statements")).toArray();
    rules.append(ARule);
    FScript.insert(QStringLiteral("statements"), rules);
    WriteScript();
}

void TTdsTestServer::Answer(const QString &ASql, const QJsonArray &AResults, int ATimes)
{
    // The remaining uses are not counted here: ATimes goes into the rule as given, -1 included.
    AddRule({{QStringLiteral("sql"), ASql},
             {QStringLiteral("results"), AResults},
             {QStringLiteral("times"), ATimes}});
}

void TTdsTestServer::AnswerContaining(const QString &AFragment, const QJsonArray &AResults,
                                      int ATimes)
{
    AddRule({{QStringLiteral("contains"), AFragment},
             {QStringLiteral("results"), AResults},
             {QStringLiteral("times"), ATimes}});
}

void TTdsTestServer::Hang(const QString &ASql, int ASeconds)
{
    // Besides the delay the rule carries a result, a row count of 0, and it sets no number of
    // times.
    AddRule({{QStringLiteral("sql"), ASql},
             {QStringLiteral("hang"), ASeconds},
             {QStringLiteral("results"), QJsonArray{RowCount(0)}}});
}

void TTdsTestServer::SetDatabases(const QStringList &ANames)
{
    // insert() replaces the value under the key, so a second call drops the earlier list instead
    // of adding to it.
    FScript.insert(QStringLiteral("databases"), QJsonArray::fromStringList(ANames));
    WriteScript();
}

void TTdsTestServer::SetLoginError(const QString &AText)
{
    FScript.insert(QStringLiteral("login_error"), AText);
    WriteScript();
}

void TTdsTestServer::WriteScript()
{
    // Written whole and renamed: the server reads the script again before every request.
    QSaveFile file(FFolder.FilePath(QStringLiteral("script.json")));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(FScript).toJson(QJsonDocument::Compact));
        file.commit();
    }
}

QList<QJsonObject> TTdsTestServer::Events() const
{
    QList<QJsonObject> events;
    QFile file(FFolder.FilePath(QStringLiteral("log.jsonl")));
    // A log that cannot be opened, such as one not created yet, counts as no events.
    if (!file.open(QIODevice::ReadOnly))
        return events;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // A log ending in a line break gives an empty last piece, which would otherwise add an
        // empty object to the list.
        if (!line.trimmed().isEmpty())
            events.append(QJsonDocument::fromJson(line).object());
    }
    return events;
}

QList<QJsonObject> TTdsTestServer::Events(const QString &AKind) const
{
    QList<QJsonObject> events;
    for (const QJsonObject &event : Events()) {
        if (event.value(QStringLiteral("event")).toString() == AKind)
            events.append(event);
    }
    return events;
}

QStringList TTdsTestServer::Statements() const
{
    QStringList statements;
    for (const QJsonObject &event : Events()) {
        const QString kind = event.value(QStringLiteral("event")).toString();
        if (kind != QLatin1String("batch") && kind != QLatin1String("rpc"))
            continue;
        // An event whose sql is missing or is no string is left out, not listed as an empty text.
        const QJsonValue sql = event.value(QStringLiteral("sql"));
        if (sql.isString() && !IsDriverQuery(sql.toString()))
            statements.append(sql.toString());
    }
    return statements;
}

QJsonArray TTdsTestServer::ParamsOf(const QString &ASql) const
{
    QJsonArray params;
    for (const QJsonObject &event : Events()) {
        // The loop goes on after a match, so a later call overwrites an earlier one. Events are
        // compared by text alone, whatever their kind, and without a match the array stays empty.
        if (event.value(QStringLiteral("sql")).toString().trimmed() == ASql.trimmed())
            params = event.value(QStringLiteral("params")).toArray();
    }
    return params;
}

QStringList TTdsTestServer::Unexpected() const
{
    QStringList statements;
    for (const QJsonObject &event : Events(QStringLiteral("unexpected")))
        statements.append(event.value(QStringLiteral("sql")).toString());
    return statements;
}
