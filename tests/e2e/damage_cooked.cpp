// Damages the JPEG bitmap block of a cooked archive as a broken disk or a
// bad copy would, keeping every other entry:
//   e2e_damage_cooked <archive> <damaged archive> cut|oversize|hidden
// "cut": the stream's second half is zeros (no end marker: the archive's
// reader refuses it). "oversize": the frame declares 16384 x 16384 pixels,
// which the stream's bytes cannot hold (it reads, and the engine blanks it).
// "hidden": the description, not the image, holds 300,000 start tags in a
// processing instruction right after its declaration.
// Exit code 0 when the damaged archive was written, 1 otherwise.
#include "support/CookedDamage.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 4) {
        std::fputs("Usage: e2e_damage_cooked <archive> <damaged archive> cut|oversize|hidden\n", stderr);
        return 1;
    }
    const QString how = QString::fromLocal8Bit(argv[3]);
    // An unknown way damages nothing, which is told as an archive without a
    // block to damage once the archive has read.
    const auto damage = [&how](QByteArray& assembly) {
        if (how == QLatin1String("cut"))
            return Tev::Test::damageJpegStream(assembly, Tev::Test::JpegDamage::Cut);
        if (how == QLatin1String("oversize"))
            return Tev::Test::damageJpegStream(assembly, Tev::Test::JpegDamage::Oversize);
        return false;
    };
    using Outcome = Tev::Test::CookedDamage::Outcome;
    const QString archive = QString::fromLocal8Bit(argv[1]);
    const QString damaged = QString::fromLocal8Bit(argv[2]);
    const Tev::Test::CookedDamage result =
        how == QLatin1String("hidden")
            ? Tev::Test::writeArchiveWithDescription(archive, damaged,
                                                     [](QByteArray& description) {
                                                         return Tev::Test::hideNestingInAnInstruction(description,
                                                                                                      300000);
                                                     })
            : Tev::Test::writeDamagedArchive(archive, damaged, damage);
    switch (result.outcome) {
    case Outcome::Written:
        return 0;
    case Outcome::Unreadable:
        std::fprintf(stderr, "%s: not a readable archive\n", argv[1]);
        return 1;
    case Outcome::EntryUnreadable:
        std::fprintf(stderr, "%s: entry %u does not read\n", argv[1], result.entry);
        return 1;
    case Outcome::NothingDamaged:
        std::fprintf(stderr, "%s: nothing to damage (%s)\n", argv[1], argv[3]);
        return 1;
    case Outcome::NotWritten:
        break;
    }
    return 1;
}
