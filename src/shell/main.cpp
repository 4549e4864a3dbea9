#include "uRevenueApp.h"

#include <framework/uApplication.h>

namespace {

// The one session record of the run; the start fills it and the end releases it.
TRevenueSession Session;

} // namespace

int main(int argc, char *argv[])
{
    TApplication app(argc, argv);
    TRevenueApp::PrepareApplication();
    return TRevenueApp::Run(Session);
}
