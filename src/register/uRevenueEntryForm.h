#pragma once

#include "uRevenueRegister.h"

#include <framework/uAppCodeForm.h>

#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class TAppDateEdit;
class TAppMoneyEdit;

// The line about the revenue limit of the entry's period as the caller sees it; an empty text
// shows no line.
using TRevenueInfoFunc = std::function<QString(const TRevenueEntry &AEntry, bool &AIsWarning)>;
// Stores a valid entry and hands it back as stored; raises when it cannot.
using TRevenueEntryStoreProc = std::function<void(TRevenueEntry &AEntry)>;

// The editor of one register entry. It validates before it closes; with a store procedure it
// also stores the entry before it closes, so that an entry the database refuses stays in the
// window, as typed, with the reason in the status line.
class TfrmRevenueEntry : public TAppCodeForm
{
    Q_OBJECT

public:
    TfrmRevenueEntry(QWidget *AOwner, const TRevenueEntry &AEntry, const TRevenueInfoFunc &AInfo,
                     const TRevenueEntryStoreProc &AStore = {});

    // True when the window closed after a successful save; AEntry then holds the edited (and,
    // with AStore, stored) entry and is left as it was otherwise.
    static bool Execute(TRevenueEntry &AEntry, const TRevenueInfoFunc &AInfo,
                        const TRevenueEntryStoreProc &AStore = {});
    // Runs a prepared window modally and returns its result (exec when empty). Tests drive the
    // window here instead of in a real modal loop.
    static inline std::function<int(TfrmRevenueEntry &AForm)> Exec;

    const TRevenueEntry &Entry() const { return FEntry; }
    TAppDateEdit *DateEdit() const { return FDate; }
    TAppMoneyEdit *AmountEdit() const { return FAmount; }
    QLineEdit *DescriptionEdit() const { return FDescription; }
    QLineEdit *DocumentEdit() const { return FDocument; }
    QLabel *InfoLabel() const { return FInfo; }
    QPushButton *SaveButton() const { return FSaveButton; }
    bool InfoIsWarning() const { return FInfoIsWarning; }

    TRevenueEntry EditedEntry() const;
    bool Save();
    void RefreshInfo();

    QWidget *InitialFocusControl() const override;
    void ThemeChanged() override;

private:
    void ApplyInfoColor();

    TRevenueEntry FEntry;
    TRevenueInfoFunc FInfoFunc;
    TRevenueEntryStoreProc FStore;
    TAppDateEdit *FDate = nullptr;
    TAppMoneyEdit *FAmount = nullptr;
    QLineEdit *FDescription = nullptr;
    QLineEdit *FDocument = nullptr;
    QLabel *FInfo = nullptr;
    QPushButton *FSaveButton = nullptr;
    bool FInfoIsWarning = false;
};
