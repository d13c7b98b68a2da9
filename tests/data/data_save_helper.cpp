// Saves one Sample filled by fixed steps to the file named on the command line
// and prints its content hash, so a test can compare two processes.
#include "TestClasses.h"

#include "data/serialization/ObjectSerialization.h"

#include "core/files/FileUtils.h"

#include <QCoreApplication>
#include <QTextStream>

#include <exception>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2)
        return 1;
    try {
        Tev::DataTest::declareTestTypes();
        Tev::DataTest::Sample sample;
        Tev::DataTest::fillSample(sample);
        Tev::Data::saveObjectToFile(sample, QUrl::fromLocalFile(arguments.at(1)));
        QTextStream(stdout) << Tev::CrucBase::FileUtils::hashToString(sample.contentHash()) << '\n';
    } catch (const std::exception& error) {
        QTextStream(stderr) << error.what() << '\n';
        return 2;
    }
    return 0;
}
