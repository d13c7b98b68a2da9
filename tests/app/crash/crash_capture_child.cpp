// A program that installs the crash capture into the folder of its first
// argument and then ends as its second argument says: "segv" (a write through
// a null pointer), "abort", or "exit" (a normal end).
#include "crash/CrashCapture.h"

#include <QString>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    QMap<QString, QString> annotations;
    annotations.insert(QStringLiteral("platform"), QStringLiteral("linux"));
    annotations.insert(QStringLiteral("productName"), QStringLiteral("Sorbex Crucivel"));
    annotations.insert(QStringLiteral("version"), QStringLiteral("2.1.0-test\nforged=1"));
    if (!Tev::CrashCapture::installHandler(QString::fromLocal8Bit(argv[1]), QStringLiteral("2.1.0-test"), annotations))
        return 3;
    if (std::strcmp(argv[2], "segv") == 0) {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    } else if (std::strcmp(argv[2], "abort") == 0) {
        std::abort();
    }
    return 0;
}
