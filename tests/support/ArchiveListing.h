// The entries of a 7z archive, as our reader and as the 7-Zip program list
// them: the second checks what we write with a reader other than ours.
#pragma once

#include "archive/SevenZipReader.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace Tev::Test {

// Entry names in archive order; empty when the archive does not open.
inline QStringList entryNames(Tev::Archive::SevenZipReader& reader)
{
    QStringList names;
    unsigned count = 0;
    if (!reader.open() || !reader.entryCount(count))
        return names;
    for (unsigned i = 0; i < count; ++i) {
        QString name;
        reader.entryName(i, name);
        names << name;
    }
    return names;
}

// The entry paths `7zz l` lists, in the order the archive stores them, in
// `paths`; fails when the program is missing or does not list the archive.
inline ::testing::AssertionResult listedBy7zzInArchiveOrder(const QString& archive, QStringList& paths)
{
    const QString sevenZip = QStandardPaths::findExecutable(QStringLiteral("7zz"));
    if (sevenZip.isEmpty())
        return ::testing::AssertionFailure() << "7zz (package 7zip) is needed";
    QProcess listing;
    listing.start(sevenZip, {QStringLiteral("l"), QStringLiteral("-ba"), QStringLiteral("-slt"), archive});
    if (!listing.waitForFinished(30000))
        return ::testing::AssertionFailure() << "7zz did not finish";
    if (listing.exitCode() != 0)
        return ::testing::AssertionFailure() << "7zz exit code " << listing.exitCode();
    paths.clear();
    for (const QString& line : QString::fromUtf8(listing.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("Path = ")))
            paths << line.mid(7).trimmed();
    }
    return ::testing::AssertionSuccess();
}

// The same paths sorted, for checks that do not depend on the order.
inline ::testing::AssertionResult listedBy7zz(const QString& archive, QStringList& paths)
{
    const ::testing::AssertionResult listed = listedBy7zzInArchiveOrder(archive, paths);
    paths.sort();
    return listed;
}

} // namespace Tev::Test
