#pragma once

#include <QString>

class TProgramParameters;

// Where the data of the white list of taxpayers are kept and whether they are downloaded
// automatically. The program itself has no white-list feature; the store keeps the
// parameters' names, format and limits for the programs that share the database.
struct TWhiteListSettings
{
    // Full path of the folder, trimmed.
    QString DataDirectory;
    bool AutoDownload = true;
};

void ResetWhiteListSettings(TWhiteListSettings &ASettings);
bool ValidateWhiteListSettings(const TWhiteListSettings &ASettings, QString &AMessage);
// Without parameters the defaults.
TWhiteListSettings LoadWhiteListSettings(const TProgramParameters *AParameters);
// Raises EProgramParameterError without parameters or for an invalid setting, writing nothing.
void SaveWhiteListSettings(TProgramParameters *AParameters, const TWhiteListSettings &ASettings);
// Creates the folder when it is missing and writes and deletes a small file in it; an empty
// folder is usable and touches nothing.
bool TestWhiteListDirectory(const QString &ADirectory, QString &AMessage);
