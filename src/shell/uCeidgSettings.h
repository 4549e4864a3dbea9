#pragma once

#include <QString>

class TProgramParameters;

// The access token of the public business registry, kept encrypted in "ceidg_token" like the
// mail password: never in the clear, and never in the log.
QString EncryptCeidgToken(const QString &AToken);
// Raises EProgramParameterError for a stored value that cannot be read back.
QString DecryptCeidgToken(const QString &AStored);
// A damaged stored token gives an empty token and its reason in AError; database errors pass.
QString LoadCeidgToken(const TProgramParameters *AParameters, QString &AError);
// An empty token deletes the stored one; raises EProgramParameterError without parameters or
// for a token that is too long, writing nothing then.
void SaveCeidgToken(TProgramParameters *AParameters, const QString &AToken);
