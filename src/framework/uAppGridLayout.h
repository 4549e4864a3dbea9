#pragma once

#include "uAppGridStorage.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QWidget;
class TAppGridColumn;
class TAppGridView;

// The remembered layout of one list of a window: where it is stored, for which columns, and
// the layout the window itself set up (taken before any stored layout is applied).
class TAppGridLayoutEntry
{
public:
    QPointer<TAppGridView> View;
    // "Listy\" + program + "\" + the window's class: where the window's layouts are stored.
    QString Key;
    // The list's name (or "Lista" + its place among the window's lists), "_" and the hash of
    // its columns and their default visibility: a layout belongs to one exact set of columns.
    QString Name;
    QString Columns;
    QList<int> Offered; // identifiers of the columns shown by default, in column order
    TAppGridLayoutState Default;

    void Capture();
    bool SaveAllowed() const;
};

// The layouts of one window; stores them when the window is hidden (closing hides it), while
// its lists still exist.
class TAppGridLayoutSaver : public QObject
{
    Q_OBJECT

public:
    static TAppGridLayoutSaver *Find(const QWidget *AForm);
    static TAppGridLayoutSaver *Ensure(QWidget *AForm);

    TAppGridLayoutEntry *EntryOf(const TAppGridView *AView) const;
    TAppGridLayoutEntry *Add(TAppGridView *AView);
    void SaveAll();
    int Count() const { return int(FEntries.size()); }

protected:
    bool eventFilter(QObject *AObject, QEvent *AEvent) override;

private:
    explicit TAppGridLayoutSaver(QWidget *AForm);

    struct TItem
    {
        const QObject *View = nullptr; // known by address only: it may be half destroyed
        std::unique_ptr<TAppGridLayoutEntry> Entry;
    };
    std::vector<TItem> FEntries;
    bool FClosing = false;
};

// The right-click menu of a list's column headers: hide the column, choose the shown columns,
// fit the widths, go back to the window's own layout.
class TAppGridHeaderMenu : public QObject
{
    Q_OBJECT

public:
    static TAppGridHeaderMenu *Find(const TAppGridView *AView);
    static void Attach(TAppGridView *AView);

    // Shows a built menu at a point of the screen; tests look at the menu instead.
    static inline std::function<void(QMenu *AMenu, const QPoint &AGlobalPos)> OnPopup;

    QMenu *Build(TAppGridColumn *AColumn);
    QMenu *Menu() const { return FMenu; }

private:
    explicit TAppGridHeaderMenu(TAppGridView *AView);

    TAppGridView *FView = nullptr;
    QMenu *FMenu = nullptr;
};

// Every list of every window remembers how the user arranged it (column order, widths,
// visibility, grouping, sorting) per user, and offers the header menu; nothing is done per
// window: grid grouping calls AttachForm each time a window is shown.
class TAppGridLayout
{
public:
    static void AttachForm(QWidget *AForm);
    static bool Reset(TAppGridView *AView);
    static TAppGridLayoutEntry *EntryOfView(const TAppGridView *AView);
    // Columns that are shown and that the user may hide.
    static int VisibleColumnCount(const TAppGridView *AView);
    static bool SetColumnVisible(TAppGridColumn *AColumn, bool AVisible);
    // The number of columns and, in creation order, "|" and each caption: "2|Nr|Data".
    static QString ColumnsText(const TAppGridView *AView);
    // Bob Jenkins' lookup3 (hashlittle) over bytes, and over a text's UTF-16LE bytes.
    static quint32 Hash(const QByteArray &AData, quint32 AInitial = 0);
    static quint32 HashText(const QString &AText);

    // Layouts are read and written in a program with windows only.
    static bool StorageOn();
};
