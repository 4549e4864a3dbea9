#pragma once

#include "uCompany.h"
#include "uCompanyForm.h"

#include <framework/uAppCodeForm.h>

#include <QList>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;
class TAppGridView;
class TCompanyRepository;
class TUserRepository;
struct TUser;

// Adds or changes a company; true when it was saved, the record then holding the stored company.
using TCompanyEditFunc = std::function<bool(TCompany &ACompany)>;
// Shows a company to a user who may not change it.
using TCompanyViewProc = std::function<void(const TCompany &ACompany)>;

// The choice of the person keeping the register among the stored companies that the caller's
// filter lets through. Companies can be added and changed here through the company editor,
// unless the window was told that the user may not manage companies: "Nowa firma" is then not
// offered and "Dane firmy" shows the company read-only. The window itself writes nothing.
class TfrmCompanySelect : public TAppCodeForm
{
    Q_OBJECT

public:
    explicit TfrmCompanySelect(QWidget *AOwner = nullptr);

    // True after "Wybierz", ACompany then being the chosen company; false leaves it as it was.
    // Companies can be added and changed.
    static bool Execute(TCompanyRepository *ARepository, TCompany &ACompany,
                        const TCompanyRegistryLookupFunc &ARegistryLookup = {},
                        const TCompanyFilterFunc &AFilter = {});
    // The same for a logged-in user, who may add and change companies only when
    // CanManageCompanies says so: of the copy when the window opens and, with AUsers, of the
    // account as it is stored now before every add, change and save.
    static bool Execute(TCompanyRepository *ARepository, TCompany &ACompany, const TUser &AUser,
                        TUserRepository *AUsers,
                        const TCompanyRegistryLookupFunc &ARegistryLookup = {},
                        const TCompanyFilterFunc &AFilter = {});
    // Runs a prepared window modally and returns its result (exec when empty). Tests drive the
    // window here instead of in a real modal loop.
    static inline std::function<int(TfrmCompanySelect &AForm)> Exec;

    void Initialize(TCompanyRepository *ARepository, qint32 ASelectedId);
    void LoadCompanies(qint32 ASelectedId);
    void SelectById(qint32 AId);
    bool SelectedCompany(TCompany &ACompany) const;
    static QString IdentityText(const TCompany &ACompany);
    bool AddCompany();
    bool EditSelected();
    bool ConfirmSelection();
    void UpdateInfo();

    const TCompanies &Companies() const { return FCompanies; }
    int HiddenCount() const { return FHiddenCount; }
    const TCompanyEditFunc &EditCompany() const { return FEditCompany; }
    void SetEditCompany(const TCompanyEditFunc &AEdit) { FEditCompany = AEdit; }
    void SetViewCompany(const TCompanyViewProc &AView) { FViewCompany = AView; }
    const TCompanyRegistryLookupFunc &RegistryLookup() const { return FRegistryLookup; }
    void SetRegistryLookup(const TCompanyRegistryLookupFunc &ALookup) { FRegistryLookup = ALookup; }
    const TCompanyFilterFunc &Filter() const { return FFilter; }
    void SetFilter(const TCompanyFilterFunc &AFilter) { FFilter = AFilter; }
    bool CanManage() const { return FCanManage; }
    void SetCanManage(bool ACanManage);
    // Asked before every add and change; a refusal takes the management away for the rest of
    // the showing.
    void SetRightCheck(const TCompanyRightCheck &ACheck) { FRightCheck = ACheck; }

    TAppGridView *CompaniesView() const { return FtvCompanies; }
    QPushButton *NewButton() const { return FbtnNew; }
    QPushButton *EditButton() const { return FbtnEdit; }
    QPushButton *SelectButton() const { return FbtnSelect; }
    QPushButton *CancelButton() const { return FbtnCancel; }
    QLabel *InfoLabel() const { return FlblInfo; }
    bool InfoIsWarning() const { return FInfoIsWarning; }

    void ThemeChanged() override;

protected:
    void keyPressEvent(QKeyEvent *AEvent) override;

private:
    static bool Run(TCompanyRepository *ARepository, TCompany &ACompany, bool ACanManage,
                    const TCompanyRightCheck &ARightCheck,
                    const TCompanyRegistryLookupFunc &ARegistryLookup,
                    const TCompanyFilterFunc &AFilter);
    // The management still allowed now; false with the refusal in the status line.
    bool Recheck();
    void SelectClicked();
    void ShowInfo(const QString &AText, bool AIsWarning);

    TCompanyRepository *FRepository = nullptr;
    TCompanies FCompanies;
    TCompanyEditFunc FEditCompany;
    TCompanyViewProc FViewCompany;
    TCompanyRightCheck FRightCheck;
    TCompanyRegistryLookupFunc FRegistryLookup;
    TCompanyFilterFunc FFilter;
    QList<qint32> FAddedIds;
    int FHiddenCount = 0;
    bool FCanManage = true;
    bool FInfoIsWarning = false;

    TAppGridView *FtvCompanies = nullptr;
    QPushButton *FbtnNew = nullptr;
    QPushButton *FbtnEdit = nullptr;
    QLabel *FlblInfo = nullptr;
    QPushButton *FbtnSelect = nullptr;
    QPushButton *FbtnCancel = nullptr;
};
