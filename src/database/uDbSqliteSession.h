#pragma once

#include "uDbConnection.h"
#include "uDbEngine.h"

#include <memory>

// SQLite files through the engine's own handle of a connection that Qt SQL opens.

// Raises EDbError with the text shown to the user, EDbDamagedFile for a damaged file.
std::unique_ptr<IDbSession> OpenSqlite(const TDbSessionRequest &ARequest);
