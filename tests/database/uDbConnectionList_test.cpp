/*
 * Checks a list of database connections: unique naming, which entry is the default as entries come
 * and go, what stops a list from being saved, and the way to and from a configuration object. The
 * helpers build a list from plain names and read the names back, so results compare as short
 * strings. Each test starts from its own list and shares nothing with the others.
 */
#include "support/TestSupport.h"

#include <database/uDbConnectionList.h>
#include <framework/uAppError.h>

#include <gtest/gtest.h>

namespace {

// Fills in both things FirstProblem asks for, a name and a provider, so a test gets a faulty
// connection only where it passes one on purpose.
TDbConnectionParams Connection(const QString &AName,
                               const QString &AProvider = QStringLiteral("SQLite"))
{
    TDbConnectionParams params;
    params.Name = AName;
    params.Provider = AProvider;
    return params;
}

// The default is set after the additions: the first Add makes entry 0 the default, and SetDefault
// ignores an index the list does not hold yet.
TDbConnectionList ListOf(const QStringList &ANames, int ADefault)
{
    TDbConnectionList list;
    for (const QString &name : ANames)
        list.Add(Connection(name));
    list.SetDefault(ADefault);
    return list;
}

QStringList Names(const TDbConnectionList &AList)
{
    QStringList names;
    for (const TDbConnectionParams &connection : AList.Items())
        names << connection.Name;
    return names;
}

TEST(DbConnectionList, NamesNewConnectionsUniquelyAndMakesTheFirstTheDefault)
{
    TDbConnectionList list;
    EXPECT_EQ(list.DefaultIndex(), -1);
    EXPECT_EQ(list.UniqueName(QStringLiteral("Baza")), QStringLiteral("Baza"));
    EXPECT_EQ(list.Add(Connection(QStringLiteral("baza"))), 0);
    EXPECT_EQ(list.DefaultIndex(), 0);
    // Names differ only when they differ in more than case.
    EXPECT_EQ(list.UniqueName(QStringLiteral("Baza")), QStringLiteral("Baza 2"));
    EXPECT_EQ(list.Add(Connection(QStringLiteral("Baza 2"))), 1);
    // Numbering starts at 2 and goes on to the first free number: "baza" takes the bare name,
    // "Baza 2" takes the next, so 3 is left.
    EXPECT_EQ(list.UniqueName(QStringLiteral("Baza")), QStringLiteral("Baza 3"));
    EXPECT_EQ(list.DefaultIndex(), 0);
    list.SetDefault(1);
    EXPECT_EQ(list.DefaultIndex(), 1);
    // Two entries allow only 0 and 1; index 5 is ignored without an exception, unlike in At and
    // Item below.
    list.SetDefault(5);
    EXPECT_EQ(list.DefaultIndex(), 1);
    EXPECT_THROW(list.At(2), ERangeError);
    EXPECT_THROW(list.Item(-1), ERangeError);
}

// Deleting keeps the default on the same connection, or makes the first one the default when
// the default itself goes, and says which row to select next.
TEST(DbConnectionList, DeletingKeepsTheDefaultWhereItWas)
{
    const struct
    {
        const char *Why;
        int Default;
        int Removed;
        const char *Left;
        int DefaultAfter;
        int SelectAfter;
    } cases[] = {
        {"before the default", 2, 0, "B,C", 1, 0},
        {"the default", 1, 1, "A,C", 0, 1},
        {"the last, after the default", 0, 2, "A,B", 0, 1},
        {"the last, being the default", 2, 2, "A,B", 0, 1},
    };
    for (const auto &c : cases) {
        TDbConnectionList list =
            ListOf({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}, c.Default);
        // Remove returns the row to select: the one that moved into the freed place, or the new
        // last row when the end was removed. Removing row 2 of three gives 1.
        EXPECT_EQ(list.Remove(c.Removed), c.SelectAfter) << c.Why;
        EXPECT_EQ(Names(list).join(QLatin1Char(',')), QLatin1String(c.Left)) << c.Why;
        EXPECT_EQ(list.DefaultIndex(), c.DefaultAfter) << c.Why;
    }
    TDbConnectionList one = ListOf({QStringLiteral("A")}, 0);
    EXPECT_EQ(one.Remove(0), -1);
    EXPECT_EQ(one.DefaultIndex(), -1);
    EXPECT_FALSE(one.HasDefault());
}

TEST(DbConnectionList, RefusesToSaveAListWithAProblem)
{
    const struct
    {
        QString Second;
        QString Provider;
        // Index counts from 0 while the message counts from 1, so entry 1 is "nr 2" in the text.
        int Index;
        TDbListField Field;
        QString Message;
    } cases[] = {
        {QString(), QStringLiteral("SQLite"), 1, dlfName,
         QStringLiteral("Połączenie nr 2: podaj nazwę.")},
        {QStringLiteral("Baza [2]"), QStringLiteral("SQLite"), 1, dlfName,
         QStringLiteral("Nazwa \"Baza [2]\" nie może zawierać znaków [ ].")},
        {QStringLiteral("BAZA"), QStringLiteral("SQLite"), 1, dlfName,
         QStringLiteral("Nazwa \"BAZA\" jest użyta więcej niż raz.")},
        {QStringLiteral("Stara"), QString(), 1, dlfProvider,
         QStringLiteral("Połączenie \"Stara\": wybierz typ bazy danych.")},
    };
    for (const auto &c : cases) {
        TDbConnectionList list;
        list.Add(Connection(QStringLiteral("Baza")));
        list.Add(Connection(c.Second, c.Provider));
        const std::optional<TDbListProblem> problem = list.FirstProblem();
        ASSERT_TRUE(problem.has_value()) << c.Message.toStdString();
        EXPECT_EQ(problem->Index, c.Index);
        EXPECT_EQ(problem->Field, c.Field);
        EXPECT_EQ(problem->Message, c.Message);
    }
    EXPECT_FALSE(ListOf({QStringLiteral("A"), QStringLiteral("B")}, 0).FirstProblem());
    EXPECT_FALSE(TDbConnectionList().FirstProblem());
}

// What a file holds comes in with only the options the program knows, and goes out with the
// default named.
TEST(DbConnectionList, LoadsAndSavesThroughTheConfiguration)
{
    TDbConnectionConfig file;
    TDbConnectionParams office = Connection(QStringLiteral("Biuro"));
    office.SpecificOptions =
        QStringLiteral("SQLite.ForeignKeys=True\nSQLite.LoadExtension=evil.so");
    file.AddOrUpdate(Connection(QStringLiteral("Dom")));
    file.AddOrUpdate(office);
    file.SetDefaultName(QStringLiteral("Biuro"));

    TDbConnectionList list;
    list.Load(file);
    EXPECT_EQ(Names(list), (QStringList{QStringLiteral("Dom"), QStringLiteral("Biuro")}));
    EXPECT_EQ(list.DefaultIndex(), 1);
    EXPECT_EQ(list.At(1).SpecificOptions, QStringLiteral("SQLite.ForeignKeys=True"));

    // Item gives access to the stored entry, so the new name lands in the list itself. Removing
    // entry 1, the default, then passes the default to entry 0, and the saved default is "Dom 2".
    list.Item(0).Name = QStringLiteral("Dom 2");
    list.Remove(1);
    const TDbConnectionConfig saved = list.ToConfig();
    ASSERT_EQ(saved.Count(), 1);
    EXPECT_EQ(saved.GetItem(0).Name, QStringLiteral("Dom 2"));
    EXPECT_EQ(saved.DefaultName(), QStringLiteral("Dom 2"));

    // Load replaces the contents rather than adding to them, and an empty configuration clears the
    // default too.
    list.Load(TDbConnectionConfig());
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.DefaultIndex(), -1);
    EXPECT_EQ(list.ToConfig().DefaultName(), QString());
}

} // namespace
