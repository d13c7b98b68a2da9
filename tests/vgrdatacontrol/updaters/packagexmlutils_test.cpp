// Element lookups and value renaming on project documents for the updaters.
#include "vgrdatacontrol/updaters/PackageXmlUtils.h"

#include <gtest/gtest.h>

using Tev::VGRDataControl::PackageXmlUtils;
using Rule = PackageXmlUtils::ValueReplacement;

namespace {

QDomDocument parse(const QString& text)
{
    QDomDocument document;
    EXPECT_TRUE(document.setContent(text));
    return document;
}

// The "id" attribute of each element, to compare lists by identity.
QStringList ids(const QList<QDomElement>& elements)
{
    QStringList result;
    for (const QDomElement& element : elements)
        result << element.attribute(QStringLiteral("id"));
    return result;
}

const char* const packageText =
    "<package><dependencies>"
    "<dependency id='d1'><filename id='f1' v='a.vgr'/></dependency>"
    "<dependency id='d2'/>"
    "<dependency id='d3'><filename id='f3' v='b.vgr'/></dependency>"
    "</dependencies><content>"
    "<graph id='G1'><resource id='R1'/><compNodes><compInstance><path><value id='p1' v='pkg:///a'/></path>"
    "</compInstance><compInstance id='noPath'/><compInstance><path id='noValue'/></compInstance></compNodes></graph>"
    "<resource id='R2'/>"
    "</content></package>";

} // namespace

TEST(PackageXmlUtils, FindsPackageElementsInDocumentOrder)
{
    QDomDocument document = parse(QString::fromLatin1(packageText));
    PackageXmlUtils utils(&document);
    EXPECT_EQ(ids(utils.dependencyElements()), (QStringList{"d1", "d2", "d3"}));
    EXPECT_EQ(ids(utils.dependencyFileNameElements()), (QStringList{"f1", "f3"}));
    EXPECT_EQ(ids(utils.instancePathValueElements()), QStringList{"p1"});
    // Direct matches come before those of the children's subtrees.
    EXPECT_EQ(ids(PackageXmlUtils::findElements(utils.contentElement(), QStringLiteral("resource"), true)),
              (QStringList{"R2", "R1"}));
    EXPECT_TRUE(PackageXmlUtils::findElements(utils.contentElement(), QStringLiteral("resource"), false).size() == 1);

    QDomDocument other = parse(QStringLiteral("<graph><content><dependencies/></content></graph>"));
    PackageXmlUtils none(&other);
    EXPECT_TRUE(none.packageElement().isNull());
    EXPECT_TRUE(none.contentElement().isNull());
    EXPECT_TRUE(none.dependencyElements().isEmpty());
    EXPECT_TRUE(none.instancePathValueElements().isEmpty());
    EXPECT_TRUE(PackageXmlUtils::findElements(QDomElement(), QStringLiteral("x"), true).isEmpty());
}

TEST(PackageXmlUtils, GroupsDirectMatchesByTagAndSearchesBelowMatches)
{
    QDomDocument document =
        parse(QStringLiteral("<r><B id='B1'/><A id='A1'><A id='A2'/></A><B id='B2'/></r>"));
    const QDomElement root = document.documentElement();
    const QStringList tags{QStringLiteral("A"), QStringLiteral("B")};
    EXPECT_EQ(ids(PackageXmlUtils::findElements(root, tags, false)), (QStringList{"A1", "B1", "B2"}));
    EXPECT_EQ(ids(PackageXmlUtils::findElements(root, tags, true)), (QStringList{"A1", "B1", "B2", "A2"}));
}

TEST(PackageXmlUtils, ReplacementRulesFirstMatchWins)
{
    const QList<Rule> rules{Rule(QStringLiteral("X"), QStringLiteral("Y"), 0),
                            Rule(QStringLiteral("X"), QStringLiteral("Z"), 1),
                            Rule(QStringLiteral("Q"), QStringLiteral("never"), 7)};
    const struct {
        const char* text;
        bool matched;
        const char* out;
    } cases[] = {{"X", true, "Y"}, {"X1", true, "Z1"}, {"x1", false, "unchanged"}, {"Q", false, "unchanged"}};
    for (const auto& c : cases) {
        QString out = QStringLiteral("unchanged");
        EXPECT_EQ(PackageXmlUtils::applyReplacements(rules, out, QString::fromLatin1(c.text)), c.matched) << c.text;
        EXPECT_EQ(out, QString::fromLatin1(c.out)) << c.text;
    }
}

TEST(PackageXmlUtils, ReplaceValuesWritesOnlyMatchingElements)
{
    QDomDocument document = parse(QString::fromLatin1(packageText));
    PackageXmlUtils utils(&document);
    QList<QDomElement> fileNames = utils.dependencyFileNameElements();
    const QList<Rule> rules{Rule(QStringLiteral("a.vgr"), QStringLiteral("vgr://lib/a.vgr"), 0)};
    EXPECT_TRUE(PackageXmlUtils::replaceValues(fileNames, rules));
    EXPECT_EQ(PackageXmlUtils::value(utils.dependencyFileNameElements()[0]), QStringLiteral("vgr://lib/a.vgr"));
    EXPECT_EQ(PackageXmlUtils::value(utils.dependencyFileNameElements()[1]), QStringLiteral("b.vgr"));
    EXPECT_FALSE(PackageXmlUtils::replaceValues(fileNames, rules));

    // A missing "v" reads as empty and is created on write.
    QDomElement bare = document.createElement(QStringLiteral("value"));
    EXPECT_TRUE(PackageXmlUtils::value(bare).isEmpty());
    PackageXmlUtils::setValue(bare, QStringLiteral("1"));
    EXPECT_EQ(bare.attribute(QStringLiteral("v")), QStringLiteral("1"));
}
