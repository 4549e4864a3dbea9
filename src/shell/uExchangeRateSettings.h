#pragma once

class TProgramParameters;

// Whether exchange rates are looked up in the background ("kursy_sprawdzanie_w_tle"); off
// without parameters or a stored value.
bool LoadExchangeRateBackgroundCheck(const TProgramParameters *AParameters);
// Raises EProgramParameterError without parameters.
void SaveExchangeRateBackgroundCheck(TProgramParameters *AParameters, bool AValue);
