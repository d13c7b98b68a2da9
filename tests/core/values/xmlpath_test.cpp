/*
 * Checks how slash-separated paths with * wildcards select elements of an XML document, match each
 * other and move their cursor. The selection tests share one small document and compare the chosen
 * elements by id, in order.
 */
#include "core/values/XmlPath.h"

#include <gtest/gtest.h>

using Tev::Core::XmlPath;

namespace {

// The type elements sit at different depths, inside and outside content, so a path that selects
// too much or too little changes the list of ids.
QDomDocument package()
{
    QDomDocument document;
    const bool parsed = document.setContent(QStringLiteral(
        "<package>"
        "  <content>"
        "    <resource id='r1'><type id='t1'/></resource>"
        "    <folder id='f'><resource id='r2'><type id='t2'/><other><type id='nested'/></other></resource></folder>"
        "  </content>"
        "  <resource id='outside'><type id='t3'/></resource>"
        "</package>"));
    EXPECT_TRUE(parsed);
    return document;
}

QStringList ids(const QVector<QDomElement>& elements)
{
    QStringList list;
    for (const QDomElement& e : elements)
        list << (e.hasAttribute("id") ? e.attribute("id") : e.tagName());
    return list;
}

} // namespace

TEST(XmlPath, SelectsWithAndWithoutTheRootName)
{
    const QDomDocument document = package();
    // The * also stands for no level here: t1 is found although its resource lies directly in
    // content. The element "nested" is not chosen, because its parent is "other" and not a
    // resource.
    for (const char* path : {"/package/content/*/resource/type", "content/*/resource/type"}) {
        QVector<QDomElement> result;
        XmlPath::selectElements(document, XmlPath(path), result);
        EXPECT_EQ(ids(result), QStringList({"t1", "t2"})) << path;
    }
}

TEST(XmlPath, TrailingWildcardGivesDescendantsInPostOrder)
{
    QVector<QDomElement> result;
    XmlPath::selectElements(package(), XmlPath("content/*"), result);
    // Each element follows its own descendants, so t1 comes before r1 and the folder f comes last.
    EXPECT_EQ(ids(result), QStringList({"t1", "r1", "t2", "nested", "other", "r2", "f"}));
}

TEST(XmlPath, Matching)
{
    struct Case {
        const char* a;
        const char* b;
        bool expected;
    };
    const Case cases[] = {
        {"a/*/c", "a/b/c", true},   {"a/*/c", "a/b/x/c", true}, {"a/*/c", "a/c", false},
        {"a/*", "a/b/c", true},     {"a/*", "a", false},        {"a/b", "a/b", true},
        {"a/b", "a/c", false},      {"a/b/c", "a/*/c", true},   {"a/b", "a/b/c", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XmlPath::matches(XmlPath(c.a), XmlPath(c.b)), c.expected) << c.a << " ~ " << c.b;
    EXPECT_TRUE(XmlPath::matches(XmlPath(""), XmlPath("")));
    EXPECT_FALSE(XmlPath::matches(XmlPath(""), XmlPath("a")));
}

TEST(XmlPath, BuiltFromANodeAndCursorMoves)
{
    QDomDocument document;
    ASSERT_TRUE(document.setContent(QStringLiteral("<a><b><c/></b></a>")));
    const QDomElement c = document.documentElement().firstChildElement("b").firstChildElement("c");
    XmlPath path(c);
    EXPECT_EQ(path.segments(), QStringList({"a", "b", "c"}));
    EXPECT_EQ(path.toString(), "/a/b/c");

    EXPECT_FALSE(path.hasNext());
    EXPECT_TRUE(path.setCursor(0));
    // toString() stops at the cursor, which starts on the last segment. Moving on from there fails
    // and sets the cursor to -1.
    EXPECT_EQ(path.toString(), "/a");
    EXPECT_TRUE(path.hasNext());
    EXPECT_TRUE(path.next());
    EXPECT_TRUE(path.next());
    EXPECT_FALSE(path.next());
    EXPECT_EQ(path.cursor(), -1);
    EXPECT_FALSE(path.setCursor(3));

    XmlPath leading("/x/*");
    // The leading slash of the text is kept and toString() puts one of its own before it.
    EXPECT_EQ(leading.toString(), "//x/*");
    EXPECT_TRUE(leading.isWildcard());
}
