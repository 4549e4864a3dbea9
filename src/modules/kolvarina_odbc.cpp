// The module that brings the ODBC driver manager (SQL Server) into the program when it is
// first needed.
#include <sql.h>

extern "C" __attribute__((visibility("default"))) SQLRETURN
KolvarinaModuleFreeHandle(SQLSMALLINT AType, SQLHANDLE AHandle)
{
    return SQLFreeHandle(AType, AHandle);
}
