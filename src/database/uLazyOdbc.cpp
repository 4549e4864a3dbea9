// The functions of the ODBC driver manager the program calls itself, each passing the call
// on to the library of the module loaded at the first call (see TAppModules): only a
// connection to SQL Server needs them. Qt's own ODBC driver loads the manager by itself.
// A function used for the first time is added to the list below.
#include "uLazyFunctions.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#define KOLVARINA_ODBC_FUNCTIONS(X)                                                                \
    X(SQLAllocHandle)                                                                              \
    X(SQLDrivers)                                                                                  \
    X(SQLFreeHandle)                                                                               \
    X(SQLGetData)                                                                                  \
    X(SQLGetDiagRecW)                                                                              \
    X(SQLSetEnvAttr)                                                                               \
    X(SQLSetStmtAttr)

KOLVARINA_MODULE_API(TAppModule::Odbc, KOLVARINA_ODBC_FUNCTIONS)

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT AType, SQLHANDLE AInput, SQLHANDLE *AOutput)
{
    return Api().SQLAllocHandle(AType, AInput, AOutput);
}

SQLRETURN SQL_API SQLDrivers(SQLHENV AEnvironment, SQLUSMALLINT ADirection, SQLCHAR *ADescription,
                             SQLSMALLINT ADescriptionMax, SQLSMALLINT *ADescriptionLength,
                             SQLCHAR *AAttributes, SQLSMALLINT AAttributesMax,
                             SQLSMALLINT *AAttributesLength)
{
    return Api().SQLDrivers(AEnvironment, ADirection, ADescription, ADescriptionMax,
                            ADescriptionLength, AAttributes, AAttributesMax, AAttributesLength);
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT AType, SQLHANDLE AHandle)
{
    return Api().SQLFreeHandle(AType, AHandle);
}

SQLRETURN SQL_API SQLGetData(SQLHSTMT AStatement, SQLUSMALLINT AColumn, SQLSMALLINT ATargetType,
                             SQLPOINTER ATarget, SQLLEN ABufferLength, SQLLEN *AIndicator)
{
    return Api().SQLGetData(AStatement, AColumn, ATargetType, ATarget, ABufferLength, AIndicator);
}

SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT AType, SQLHANDLE AHandle, SQLSMALLINT ARecord,
                                 SQLWCHAR *AState, SQLINTEGER *ANativeError, SQLWCHAR *AText,
                                 SQLSMALLINT ATextMax, SQLSMALLINT *ATextLength)
{
    return Api().SQLGetDiagRecW(AType, AHandle, ARecord, AState, ANativeError, AText, ATextMax,
                                ATextLength);
}

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV AEnvironment, SQLINTEGER AAttribute, SQLPOINTER AValue,
                                SQLINTEGER ALength)
{
    return Api().SQLSetEnvAttr(AEnvironment, AAttribute, AValue, ALength);
}

SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT AStatement, SQLINTEGER AAttribute, SQLPOINTER AValue,
                                 SQLINTEGER ALength)
{
    return Api().SQLSetStmtAttr(AStatement, AAttribute, AValue, ALength);
}
