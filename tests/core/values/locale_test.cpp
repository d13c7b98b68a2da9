/*
 * Builds one list of number texts twice, under the locale the program starts with and under one
 * with a decimal comma, and expects equal lists. The list gathers hash, tile, version, colour and
 * log texts, with the log line last because the test reads it by that place. Both the C locale and
 * the C++ global locale are switched, since streams follow the second.
 */
#include "core/values/Color.h"
#include "core/values/ExtensionsVersion.h"
#include "core/files/FileUtils.h"
#include "core/logging/Log.h"
#include "core/values/UVTile.h"

#include "support/QtPrinters.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <clocale>
#include <locale>

using namespace Tev::Core;

namespace {

class RecordingDelegate : public Log::AbstractDelegate {
public:
    void log(int, const QString&, const QString& text) override { texts << text; }
    QStringList texts;
};

// Every number text of these helpers, as one list.
QStringList numberTexts()
{
    QStringList texts;
    texts << Tev::CrucBase::FileUtils::hashText(QStringLiteral("number texts"));
    texts << QString::fromStdString(UVTile::listToString({{-12, 345}, UVTile::allTiles, {7, 0}}));
    const auto tiles = UVTile::parseList("1x2 -3x4");
    texts << QString::number(tiles.size()) << QString::number(tiles[1].u);
    Extensions::Version version;
    texts << (Extensions::parseVersion(version, QStringLiteral("1.1.0.201904")) ? QString::number(version.fourth)
                                                                                 : QStringLiteral("refused"));
    texts << QString::number(Color::rgb(0.5f, 0.25f, 1.0f).toArgb32(false), 16);

    // The recorder has to be pushed before the line is logged, or it would not receive it.
    auto recorder = QSharedPointer<RecordingDelegate>::create();
    Log::ScopedPushLogDelegate push(recorder);
    Tev::Logger logger;
    Log::bindLogger(logger, QStringLiteral("Base"));
    logger.info("Locale") << 0.5 << ' ' << 1234567.25 << ' ' << -3;
    texts << recorder->texts;
    return texts;
}

} // namespace

TEST(LocaleFreeNumbers, SameTextsUnderACommaDecimalLocale)
{
    const QStringList plain = numberTexts();
    // 1234567.25 shows the six significant digits that C++ streams use by default.
    EXPECT_EQ(plain.last(), "0.5 1.23457e+06 -3");

    Tev::Test::ScopedLocale locale(Tev::Test::commaDecimalLocale());
    ASSERT_TRUE(locale.available()) << "scripts/setup.sh installs the de_DE.UTF-8 locale";
    // Without this check a locale that still used a point would let the comparison pass and prove
    // nothing.
    ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
    // The C++ streams too.
    const std::locale previous = std::locale::global(std::locale(Tev::Test::commaDecimalLocale()));
    const QStringList underComma = numberTexts();
    // Put back before the comparison, so that later tests in this program do not inherit the
    // comma.
    std::locale::global(previous);
    EXPECT_EQ(underComma, plain);
}
