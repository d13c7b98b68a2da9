// Prints every description of the graph description library as JSON.
#include "DescriptionDump.h"

#include "vgrdata/library/Filters.h"
#include "vgrdata/library/Functions.h"

#include <QCoreApplication>

#include <iostream>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const Tev::VGRData::Desc::Filters filters;
    const Tev::VGRData::Desc::Functions functions;
    std::cout << Tev::VGRData::Test::dumpDescriptions(filters, functions).dump(1) << '\n';
    return 0;
}
