#pragma once

#include <QByteArray>
#include <QString>

class TProgramParameters;

// What the program knows of the maker's server. The address and the key that verifies the
// server's signed data are compiled in (build settings), never read from anything a user or a
// database writer can change; the access token is the database's, stored encrypted like the
// other secrets the program must use again.
class TAppServerConfig
{
public:
    static constexpr char AccessTokenParameter[] = "serwer_qvr_token";
    static constexpr int MaxAccessTokenLength = 2000;

    // "https://.../" or empty when the build names no server.
    static QString BaseUrl();
    // 64 bytes: X then Y of the server's P-256 key.
    static QByteArray PublicKey();

    // The access token in plain text, empty when none is stored. A damaged value gives an
    // empty token and the reason in AError; nothing raises for it.
    static QString LoadAccessToken(const TProgramParameters *AParameters, QString &AError);
    // An empty token deletes the stored one. Raises EProgramParameterError.
    static void SaveAccessToken(TProgramParameters &AParameters, const QString &AToken);

    // Test seam: a server of the test's own in place of the compiled-in one; an empty
    // address restores the build's values.
    static void SetServerForTests(const QString &ABaseUrl, const QByteArray &APublicKey);
};
