// Damages the JPEG bitmap block of a cooked archive as a broken disk or a bad
// copy would (or its description, as a hand would), keeping every other entry; shared by the unit tests and the
// end-to-end tool, so it needs nothing but the archive module and Qt Core.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace Tev::Test {

// How the JPEG stream of a cooked bitmap block is damaged.
enum class JpegDamage {
    // The stream's second half zeros: it has no end, and the linker refuses
    // the archive when it reads it.
    Cut,
    // The frame declares 16384 x 16384 pixels, which its bytes cannot hold:
    // the archive reads, and the engine blanks the image.
    Oversize,
};

// Damages the first JPEG stream of a cooked assembly in place; false when it
// holds none that is whole.
bool damageJpegStream(QByteArray& assembly, JpegDamage how);

// What writing a damaged copy of a cooked archive came to.
struct CookedDamage {
    enum class Outcome {
        Written,
        // The archive does not open or count its entries.
        Unreadable,
        // Entry `entry` does not name or extract.
        EntryUnreadable,
        // No assembly took the damage.
        NothingDamaged,
        // The damaged copy was not written.
        NotWritten,
    };
    Outcome outcome = Outcome::Written;
    unsigned entry = 0;

    explicit operator bool() const { return outcome == Outcome::Written; }
};

// Writes `archive` again to `damaged`, every entry as it was but the first
// assembly `damage` accepts (returns true for), which holds what it made.
CookedDamage writeDamagedArchive(const QString& archive, const QString& damaged,
                                 const std::function<bool(QByteArray& assembly)>& damage);
// The same with the first description (".xml" entry) in place of the assembly.
CookedDamage writeArchiveWithDescription(const QString& archive, const QString& damaged,
                                         const std::function<bool(QByteArray& description)>& damage);
// The description with a processing instruction right after its XML
// declaration that holds `depth` start tags: a parser that ends the
// instruction at its first '>' meets them as elements. False without a
// declaration.
bool hideNestingInAnInstruction(QByteArray& description, int depth);
// The same with the first JPEG stream of its assemblies damaged.
CookedDamage writeDamagedArchive(const QString& archive, const QString& damaged, JpegDamage how);

} // namespace Tev::Test
