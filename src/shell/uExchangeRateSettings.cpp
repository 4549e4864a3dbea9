/*
 * Keeps one on/off setting in the program parameters: reading and writing share a single key, and
 * a missing parameter object reads as off but refuses a write, so a change is not lost silently.
 */
#include "uExchangeRateSettings.h"

#include <database/uProgramParameters.h>

namespace {

const QString CheckName = QStringLiteral("kursy_sprawdzanie_w_tle");

} // namespace

bool LoadExchangeRateBackgroundCheck(const TProgramParameters *AParameters)
{
    if (!AParameters)
        return false;
    return AParameters->GetBoolean(CheckName, false);
}

void SaveExchangeRateBackgroundCheck(TProgramParameters *AParameters, bool AValue)
{
    if (!AParameters)
        throw EProgramParameterError(
            QStringLiteral("Ustawienia kursów walut: brak parametrów programu."));
    AParameters->SetBoolean(CheckName, AValue);
}
