/*
 * Checks the conversions between file paths and alias URLs, the URL helpers, the converters for
 * paths stored in documents, and number formatting that does not depend on the locale. An alias
 * maps a scheme to a folder: toAliasedUrl goes from path to URL, and toPath goes back. Text that
 * no rule applies to has to come through unchanged. The last test feeds random text made mostly of
 * separators through the same functions and requires query items to survive a round trip.
 */
#include "core/values/StringUtils.h"
#include "core/urls/UrlAliases.h"
#include "core/urls/UrlUtils.h"
#include "core/urls/XmlValueConverter.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <limits>
#include <sstream>

using namespace Tev::Core;

namespace {

// Creates an empty file together with its parent folders, for checks that need a real path on
// disk.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

} // namespace

TEST(UrlAliases, RealPathsConvertBothWays)
{
    QTemporaryDir root;
    const QString library = root.path() + QStringLiteral("/library");
    const QString textures = library + QStringLiteral("/textures");
    const QString file = textures + QStringLiteral("/wood/oak.png");
    touch(file);

    UrlAliases aliases;
    ASSERT_TRUE(aliases.setAlias(QStringLiteral("lib"), library));
    // The trailing slash must make no difference: the URL below has neither a doubled nor a
    // missing separator.
    ASSERT_TRUE(aliases.setAlias(QStringLiteral("tex"), textures + QLatin1Char('/')));
    // This folder is a textual prefix of library but not a parent of it, so it must not match.
    ASSERT_TRUE(aliases.setAlias(QStringLiteral("near"), root.path() + QStringLiteral("/librar")));

    bool aliased = false;
    const QString url = aliases.toAliasedUrl(root.path(), file, FilePathMgrSPtr(), &aliased);
    EXPECT_TRUE(aliased);
    EXPECT_EQ(url, QStringLiteral("tex://wood/oak.png")) << "the deepest alias folder wins";
    EXPECT_EQ(aliases.toPath(url), file);
    EXPECT_TRUE(QFile::exists(aliases.toPath(url)));

    // Relative input resolves against the base folder; a name-prefix folder never matches.
    EXPECT_EQ(aliases.toAliasedUrl(library, QStringLiteral("other.png"), FilePathMgrSPtr(), &aliased),
              QStringLiteral("lib://other.png"));
    aliases.removeAlias(QStringLiteral("lib"));
    aliases.removeAlias(QStringLiteral("tex"));
    // Only near is left and it does not match, so the result falls back to a path relative to the
    // base folder, and the flag is reset to false.
    EXPECT_EQ(aliases.toAliasedUrl(root.path(), file, FilePathMgrSPtr(), &aliased),
              QStringLiteral("library/textures/wood/oak.png"));
    EXPECT_FALSE(aliased);

    // An empty folder is refused, and the alias keeps its former target.
    EXPECT_FALSE(aliases.setAlias(QStringLiteral("near"), QString()));
    EXPECT_EQ(aliases.folder(QStringLiteral("near")), root.path() + QStringLiteral("/librar"));
    // These inputs must come back exactly as given, the empty text included.
    for (const char* unchanged : {"?himself", ":/icons/a.png", "pkg://graph", ""})
        EXPECT_EQ(aliases.toAliasedUrl(root.path(), QString::fromLatin1(unchanged), FilePathMgrSPtr()),
                  QString::fromLatin1(unchanged));
    // A scheme without an alias is left alone instead of being treated as an error.
    EXPECT_EQ(aliases.toPath(QStringLiteral("other://x")), QStringLiteral("other://x"));
}

TEST(UrlAliases, AliasCaseAndPathPolicy)
{
    UrlAliases aliases;
    aliases.setAlias(QStringLiteral("data"), QStringLiteral("/Data"));
    EXPECT_EQ(aliases.toPath(QStringLiteral("data://x.png")), QStringLiteral("/Data/x.png"));
    // With nothing after the scheme the result is the folder itself, without a trailing slash.
    EXPECT_EQ(aliases.toPath(QStringLiteral("data://")), QStringLiteral("/Data"));
    EXPECT_EQ(aliases.toPath(QStringLiteral("DATA://x.png")), QStringLiteral("DATA://x.png"))
        << "alias names keep their case";

    // The first policy applies to paths inside the base folder and the second to paths outside it.
    const FilePathMgr absoluteOutside(FilePathMgr::Relative, FilePathMgr::Absolute);
    EXPECT_EQ(absoluteOutside.relativePath(QStringLiteral("/base/in/a.png"), QStringLiteral("/base")),
              QStringLiteral("in/a.png"));
    EXPECT_EQ(absoluteOutside.relativePath(QStringLiteral("/elsewhere/a.png"), QStringLiteral("/base")),
              QStringLiteral("/elsewhere/a.png"));
    // By default, paths outside the base also become relative, climbing with .. where needed.
    EXPECT_EQ(FilePathMgr().relativePath(QStringLiteral("/elsewhere/a.png"), QStringLiteral("/base")),
              QStringLiteral("../elsewhere/a.png"));
    // Without a base folder there is nothing to be relative to, so the path stays as it is.
    EXPECT_EQ(FilePathMgr().relativePath(QStringLiteral("/a.png"), QString()), QStringLiteral("/a.png"));
}

TEST(UrlUtils, SchemesPathsAndFolders)
{
    // The first :// ends the scheme; a later one belongs to the path.
    EXPECT_EQ(UrlUtils::scheme(QStringLiteral("pkg://a/b://c")), QStringLiteral("pkg"));
    EXPECT_FALSE(UrlUtils::hasScheme(QStringLiteral("://x")));
    EXPECT_TRUE(UrlUtils::isFileUrl(QStringLiteral("file:///tmp/a")));
    // Drops the scheme in front and the query behind. Text with neither passes through unchanged.
    EXPECT_EQ(UrlUtils::pathOf(QStringLiteral("pkg://graph/node?x=1")), QStringLiteral("graph/node"));
    EXPECT_EQ(UrlUtils::pathOf(QStringLiteral("plain/path")), QStringLiteral("plain/path"));
    EXPECT_EQ(UrlUtils::upperCaseDriveLetter(QStringLiteral("c:/x")), QStringLiteral("C:/x"));
    // Only a letter at the very start counts as a drive, so a leading slash prevents the change.
    EXPECT_EQ(UrlUtils::upperCaseDriveLetter(QStringLiteral("/c:/x")), QStringLiteral("/c:/x"));
    EXPECT_TRUE(UrlUtils::isInFolder(QStringLiteral("/a/b"), QStringLiteral("/a/")));
    // A folder counts as lying inside itself.
    EXPECT_TRUE(UrlUtils::isInFolder(QStringLiteral("/a"), QStringLiteral("/a")));
    // The comparison goes by whole path parts: /ab begins with the text /a but is a sibling.
    EXPECT_FALSE(UrlUtils::isInFolder(QStringLiteral("/ab/c"), QStringLiteral("/a")));
    EXPECT_EQ(UrlUtils::toLocalFile(UrlUtils::fromLocalFile(QStringLiteral("/tmp/a b.png"))),
              QStringLiteral("/tmp/a b.png"));
}

TEST(UrlUtils, QueryItems)
{
    // Items split at & and then at the first = only, so a=1=2 gives the value 1=2. The empty piece
    // between the two & is kept as an empty pair, which makes three items.
    const UrlUtils::QueryItems items = UrlUtils::queryItems(QStringLiteral("pkg://g?a=1=2&&flag"));
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items.at(0), (UrlUtils::QueryItem{QStringLiteral("a"), QStringLiteral("1=2")}));
    EXPECT_EQ(items.at(1), (UrlUtils::QueryItem{QString(), QString()}));
    EXPECT_EQ(items.at(2), (UrlUtils::QueryItem{QStringLiteral("flag"), QString()}));
    EXPECT_TRUE(UrlUtils::queryItems(QStringLiteral("pkg://g?")).isEmpty());

    QString url = QStringLiteral("pkg://g?old=1");
    // Setting items replaces the whole query, so old=1 disappears.
    UrlUtils::setQueryItems(url, {{QStringLiteral("name"), QStringLiteral("plain value")},
                                  {QStringLiteral("k"), QStringLiteral("v")}});
    EXPECT_EQ(url, QStringLiteral("pkg://g?name=plain value&k=v")) << "plain text is stored unchanged";

    // This text contains the characters that structure a URL. The check reads the values back
    // instead of fixing an escaped form; an unescaped & would also raise the item count below.
    const QString tricky = QStringLiteral("Salt & Pepper = 50% #1?");
    UrlUtils::setQueryItems(url, {{QStringLiteral("name"), tricky}, {QStringLiteral("a&b"), QStringLiteral("c")}});
    EXPECT_EQ(UrlUtils::queryItemValue(url, QStringLiteral("name")), tricky);
    EXPECT_EQ(UrlUtils::queryItemValue(url, QStringLiteral("a&b")), QStringLiteral("c"));
    EXPECT_EQ(UrlUtils::queryItems(url).size(), 2);
    EXPECT_EQ(UrlUtils::pathOf(url), QStringLiteral("g"));

    QString noQuery = QStringLiteral("pkg://g");
    UrlUtils::removeQueryItems(noQuery);
    EXPECT_EQ(noQuery, QStringLiteral("pkg://g"));
}

TEST(XmlValueConverter, ConvertersAndFilters)
{
    QTemporaryDir root;
    const QString document = root.path() + QStringLiteral("/pkg/material.vgr");
    touch(root.path() + QStringLiteral("/pkg/images/a.png"));
    // The marker text shows whether a refused conversion left the output alone.
    QString out = QStringLiteral("untouched");

    XmlValueConverterURLRelativeToAbsolute toAbsolute(document);
    // The path is resolved against the folder of the document, not the document itself, and the ..
    // step is collapsed.
    EXPECT_TRUE(toAbsolute.convert(QStringLiteral("images/../images/a.png"), out));
    EXPECT_EQ(out, root.path() + QStringLiteral("/pkg/images/a.png"));
    out = QStringLiteral("untouched");
    // Text that already has a scheme is not a relative path, so the converter declines it, as it
    // does empty text.
    EXPECT_FALSE(toAbsolute.convert(QStringLiteral("lib://a.png"), out));
    EXPECT_FALSE(toAbsolute.convert(QString(), out));
    EXPECT_EQ(out, QStringLiteral("untouched"));

    XmlValueConverterURLAbsoluteToRelative toRelative(document);
    EXPECT_TRUE(toRelative.convert(root.path() + QStringLiteral("/pkg/images/a.png"), out));
    EXPECT_EQ(out, QStringLiteral("images/a.png"));

    XmlValueConverterURLPrefixReplacement prefix(QStringLiteral("lib"), {QDir(root.path() + QStringLiteral("/L"))});
    // Nothing exists below this folder, so the replacement does not depend on finding the file.
    EXPECT_TRUE(prefix.convert(QStringLiteral("lib://x/y.png"), out));
    EXPECT_EQ(out, root.path() + QStringLiteral("/L/x/y.png"));
    EXPECT_FALSE(prefix.convert(QStringLiteral("other://x"), out));
    // With no folder to put in place of the prefix, the conversion fails.
    EXPECT_FALSE(XmlValueConverterURLPrefixReplacement(QStringLiteral("lib"), {}).convert(QStringLiteral("lib://x"), out));

    PathXmlFilter filter;
    EXPECT_EQ(filter.toRelativePath(document, root.path() + QStringLiteral("/pkg/images/a.png"), FilePathMgrSPtr()),
              QStringLiteral("images/a.png"));
    // This path lies outside the document's folder and was never created; it comes back absolute.
    EXPECT_EQ(filter.toRelativePath(document, root.path() + QStringLiteral("/missing.png"), FilePathMgrSPtr()),
              root.path() + QStringLiteral("/missing.png"));
    EXPECT_EQ(filter.toAbsolutePath(document, QStringLiteral("images/a.png")),
              root.path() + QStringLiteral("/pkg/images/a.png"));
}

TEST(StringUtils, NumbersIgnoreTheLocale)
{
    // Under this locale a formatter that follows the C locale settings would write 0,5 and stop
    // reading 1.5 at the point.
    Tev::Test::ScopedLocale locale(Tev::Test::commaDecimalLocale());
    EXPECT_EQ(StringUtils::number(0.5), QStringLiteral("0.5"));
    // Nine digits after the point show the stored float, which is slightly above 0.1, while 0.5
    // gets no padding zeros.
    EXPECT_EQ(StringUtils::number(0.1f), QStringLiteral("0.100000001"));
    EXPECT_EQ(StringUtils::number(std::numeric_limits<float>::max()), QStringLiteral("3.402823466e+38"));
    EXPECT_EQ(StringUtils::numberBytes(2.0 / 3.0, 3), QByteArray("0.667"));

    // Pieces are separated by single spaces, so the two spaces before x enclose an empty piece.
    // The reads therefore see 1.5, -2e3, an empty piece and x.
    std::istringstream stream("1.5 -2e3  x");
    bool ok = false;
    EXPECT_DOUBLE_EQ(StringUtils::readDouble(stream, &ok), 1.5);
    EXPECT_TRUE(ok);
    EXPECT_FLOAT_EQ(StringUtils::readFloat(stream, &ok), -2000.0f);
    EXPECT_TRUE(ok);
    StringUtils::readFloat(stream, &ok);
    EXPECT_FALSE(ok) << "an empty piece fails";
    StringUtils::readFloat(stream, &ok);
    EXPECT_FALSE(ok);
}

TEST(UrlUtils, RandomTextsSurviveAndRoundTrip)
{
    // Mostly separators and escape characters, plus one letter outside ASCII, to hit the parsing
    // rules often.
    const QString alphabet = QStringLiteral("ab:/?&=%#. 2\u00e9");
    QRandomGenerator random(77);
    auto randomText = [&](int maximum) {
        QString text;
        // bounded excludes its limit, so the + 1 allows the full maximum; a length of 0 is
        // possible too.
        const int length = random.bounded(maximum + 1);
        for (int i = 0; i < length; ++i)
            text += alphabet.at(random.bounded(alphabet.size()));
        return text;
    };
    UrlAliases aliases;
    aliases.setAlias(QStringLiteral("lib"), QStringLiteral("/library"));
    for (int i = 0; i < 500; ++i) {
        const QString text = randomText(24);
        // The results of these four calls are not checked; they only have to cope with any text.
        UrlUtils::queryItems(text);
        UrlUtils::pathOf(text);
        aliases.toPath(text);
        aliases.toAliasedUrl(QStringLiteral("/base"), text, FilePathMgrSPtr());

        UrlUtils::QueryItems items;
        for (int n = 1 + random.bounded(3); n > 0; --n) {
            QString key = randomText(6);
            // An empty key is replaced, so the round trip is tested for named items only.
            if (key.isEmpty())
                key = QStringLiteral("k");
            items.append({key, randomText(8)});
        }
        // A question mark in the path would start the query too early, so it is taken out.
        QString url = QStringLiteral("pkg://graph/") + randomText(5).remove(QLatin1Char('?'));
        UrlUtils::setQueryItems(url, items);
        // Comparing whole lists also covers the order of items and repeated keys.
        EXPECT_EQ(UrlUtils::queryItems(url), items) << url.toStdString();
    }
}
