// psdparse: splits a layered PSD file into a description (psd.xml) and layer
// images inside an output folder, for the PSD archive of the desktop program.
//
//   psdparse -x [-l] [-m] [-n] -d <folder> <file.psd>     writes psd.xml
//   psdparse -w [-m] [-n] (--writepsd | --layernameno <id>) -d <folder> <file.psd>
//
// -l lists the layers, -m their masks, -n silences progress lines. Exit codes:
// 0 done, 1 unreadable or damaged PSD, 2 wrong arguments, 3 output not written.

#include "psdreader/PsdFileReader.h"
#include "PsdLayerExtractor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <exception>
#include <new>

namespace {

// parseArguments() failures end as ExitUsage before any file is opened; the other codes come from
// run().
enum ExitCode { ExitOk = 0, ExitBadInput = 1, ExitUsage = 2, ExitOutput = 3 };

struct Options {
    bool describe = false;
    bool layers = false;
    bool masks = false;
    bool quiet = false;
    bool writeImages = false;
    bool writeComposite = false;
    // Empty means that no layer was asked for; run() tests this rather than a separate flag.
    QString layerId;
    QString outputFolder;
    QString input;
};

// The converted text is a temporary that lives until the end of the fprintf statement, so its
// constData() pointer stays valid for the call.
void printError(const QString& text)
{
    std::fprintf(stderr, "psdparse: %s\n", text.toLocal8Bit().constData());
}

// Reads the arguments from left to right and checks how they combine only after the loop, so
// options may come in any order. On false, error holds the reason and options may be partly
// filled. A repeated -d or --layernameno replaces the earlier value.
bool parseArguments(const QStringList& arguments, Options& options, QString& error)
{
    // Index 0 holds the program name.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("-x")) {
            options.describe = true;
        } else if (argument == QLatin1String("-l")) {
            options.layers = true;
        } else if (argument == QLatin1String("-m")) {
            options.masks = true;
        } else if (argument == QLatin1String("-n")) {
            options.quiet = true;
        } else if (argument == QLatin1String("-w")) {
            options.writeImages = true;
        } else if (argument == QLatin1String("--writepsd")) {
            options.writeComposite = true;
        } else if (argument == QLatin1String("--layernameno") || argument == QLatin1String("-d")) {
            // The bounds check has to come before ++i reads the value. The value is taken as it
            // stands, even with a leading dash: "-d -x" makes "-x" the folder and does not ask for
            // a description.
            if (i + 1 >= arguments.size()) {
                error = argument + QStringLiteral(" needs a value");
                return false;
            }
            (argument == QLatin1String("-d") ? options.outputFolder : options.layerId) = arguments[++i];
        } else if (argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            // A single "-" does not get here because of the size test; it is taken as an input
            // name.
            error = QStringLiteral("unknown option ") + argument;
            return false;
        } else if (options.input.isEmpty()) {
            options.input = argument;
        } else {
            error = QStringLiteral("more than one input file");
            return false;
        }
    }
    if (options.input.isEmpty()) {
        error = QStringLiteral("no input file");
        return false;
    }
    if (options.outputFolder.isEmpty()) {
        error = QStringLiteral("no output folder (-d)");
        return false;
    }
    // Both may be given together; run() then writes the description first.
    if (!options.describe && !options.writeImages) {
        error = QStringLiteral("nothing to do: give -x or -w");
        return false;
    }
    if (options.writeComposite && !options.layerId.isEmpty()) {
        error = QStringLiteral("--writepsd and --layernameno exclude each other");
        return false;
    }
    return true;
}

int run(const Options& options)
{
    // The folder is not created here. It is checked before the input is opened, so a missing
    // folder gives ExitOutput even when the PSD is unreadable too.
    const QFileInfo folder(options.outputFolder);
    if (!folder.isDir()) {
        printError(QStringLiteral("the output folder %1 does not exist").arg(options.outputFolder));
        return ExitOutput;
    }
    QFile input(options.input);
    if (!input.open(QIODevice::ReadOnly)) {
        printError(QStringLiteral("cannot read %1: %2").arg(options.input, input.errorString()));
        return ExitBadInput;
    }
    // The whole file is held in memory and then moved into the reader, so the file can be closed
    // before parsing starts.
    QByteArray bytes = input.readAll();
    input.close();

    try {
        // The extractor keeps a reference to the reader, so the reader has to be declared first
        // and outlive it.
        const PsdParse::PsdFileReader reader(std::move(bytes));
        const PsdParse::PsdLayerExtractor extractor(reader, QDir(folder.absoluteFilePath()));
        if (options.describe)
            extractor.writeDescription(options.layers, options.masks);
        if (options.writeImages) {
            if (options.writeComposite)
                extractor.writeComposite();
            else if (!options.layerId.isEmpty())
                extractor.writeLayer(options.layerId);
        }
    } catch (const PsdParse::PsdFormatError& error) {
        printError(QStringLiteral("%1: %2").arg(options.input, QString::fromStdString(error.what())));
        return ExitBadInput;
    } catch (const std::bad_alloc&) {
        printError(QStringLiteral("%1: not enough memory").arg(options.input));
        return ExitBadInput;
    } catch (const std::exception& error) {
        // Other exceptions, such as the std::runtime_error of a failed write, count as output
        // failures. This handler must stay last: std::bad_alloc derives from std::exception and
        // would otherwise end as ExitOutput instead of ExitBadInput.
        printError(QString::fromStdString(error.what()));
        return ExitOutput;
    }
    // Only the success line obeys -n; errors still reach stderr.
    if (!options.quiet)
        std::printf("psdparse: %s done\n", options.input.toLocal8Bit().constData());
    return ExitOk;
}

} // namespace

int main(int argc, char** argv)
{
    // QCoreApplication::arguments() reads its list from this object, which therefore has to exist
    // first.
    QCoreApplication application(argc, argv);
    Options options;
    QString error;
    if (!parseArguments(QCoreApplication::arguments(), options, error)) {
        printError(error);
        return ExitUsage;
    }
    return run(options);
}
