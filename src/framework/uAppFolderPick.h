#pragma once

#include <QAction>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QLineEdit;
class QPushButton;
class TAppLayoutItem;

// What a folder or file dialog is asked for.
struct TAppPickRequest
{
    bool PickFolder = true;
    QString Title;
    // The folder the dialog starts in; empty leaves it to the dialog.
    QString Folder;
    // The file name the file dialog proposes (without its folder).
    QString FileName;
    // One entry per file type, as "Kopie zapasowe (*.bak *.zip)".
    QStringList NameFilters;
};

// The "Wybierz..." button right of a field that holds a folder or a file: it opens the
// folder or file dialog at what the field holds and writes the choice back into the field.
class TAppFolderPick
{
public:
    // Puts a pick button beside AEdit, whose item AItem must stand in a group; raises
    // EArgumentError otherwise. An empty AFilter chooses a folder, otherwise a file of the
    // types in AFilter: display names and masks separated by "|" ("Kopie|*.bak|Wszystkie
    // pliki|*.*"), a last name without a mask left out.
    static QPushButton *AddPickButton(TAppLayoutItem *AItem, QLineEdit *AEdit,
                                      const QString &ATitle, const QString &AFilter);
    // The chosen folder or file; empty when the user cancels.
    static QString PickFolder(const QString &ATitle, const QString &ACurrent);
    static QString PickFile(const QString &ATitle, const QString &ACurrent, const QString &AFilter);
    // The folder to start a dialog in for a field holding APath: the path itself when it is a
    // folder, else its folder when that exists (the root for a file at the root), else empty.
    static QString ExistingFolder(const QString &APath);
    static QStringList NameFilters(const QString &AFilter);

    // Runs the dialog (QFileDialog when empty). Tests answer here instead of a modal dialog.
    static inline std::function<QString(const TAppPickRequest &ARequest)> Exec;
    static QString RunDialog(const TAppPickRequest &ARequest);
};

// What the pick button does. Enabled exactly while its field exists and is enabled.
class TPickAction : public QAction
{
    Q_OBJECT

public:
    TPickAction(QPushButton *AButton, QLineEdit *AEdit, const QString &ATitle,
                const QString &AFilter);

    QLineEdit *Edit() const { return FEdit; }
    // Takes the field's state; always true.
    bool Update();
    // Lets the user choose and writes the choice into the field; always true.
    bool Execute();

protected:
    bool eventFilter(QObject *AObject, QEvent *AEvent) override;

private:
    QPushButton *FButton = nullptr;
    QPointer<QLineEdit> FEdit;
    QString FTitle;
    QString FFilter;
};
