#pragma once

#include "support/database/TdsTestServer.h"

#include <database/uDbConnectionFactory.h>

#include <gtest/gtest.h>
#include <memory>

// SQL Server through the real ODBC stack: Qt's ODBC driver, the driver manager and FreeTDS,
// against the scripted server on 127.0.0.1, which tells what it received.

class SqlServerSession : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(FServer.IsRunning()) << FServer.Error().toStdString(); }

    std::unique_ptr<TDbConnection> Open(const TDbOpenOptions &AOptions = {})
    {
        return TDbConnectionFactory::NewConnection(FServer.Params(), AOptions);
    }

    TTdsTestServer FServer;
};
