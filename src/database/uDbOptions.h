#pragma once

#include <QList>
#include <QString>

// Provider options of a connection: one option a line, the option's name, "=", its value.
// Names are compared without regard to case; only the first "=" of a line separates name and
// value, so a value may itself contain "=". Lines keep their order, which is also the order in
// which they are written back.
class TDbOptions
{
public:
    struct TOption
    {
        QString Name;
        QString Value;
    };

    TDbOptions() = default;
    // Lines separated by CR LF, LF or CR; empty lines and lines without "=" are dropped.
    static TDbOptions FromText(const QString &AText);

    bool Has(const QString &AName) const;
    // The value of the first option of that name; empty when there is none.
    QString Value(const QString &AName) const;
    // The first of the names that is present, tried in order; empty when none is.
    QString FirstValue(const QStringList &ANames) const;
    // Replaces the value of an existing option in place, or appends the option.
    void Set(const QString &AName, const QString &AValue);
    void Remove(const QString &AName);
    bool IsEmpty() const { return FOptions.isEmpty(); }
    const QList<TOption> &Items() const { return FOptions; }

    // Every option as "name=value" followed by CR LF.
    QString ToText() const;

private:
    qsizetype IndexOf(const QString &AName) const;

    QList<TOption> FOptions;
};
