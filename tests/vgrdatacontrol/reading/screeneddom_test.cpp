// The DOM of outside XML is the stream reading that screened it: what that
// reading took for an instruction holds no elements, nesting past the limit
// is refused, and the control characters of old packages come back where
// they stood.
#include "vgrdatacontrol/reading/ScreenedDom.h"

#include <QDomElement>

#include <gtest/gtest.h>

using Tev::Data::XmlCheckFailure;
using Tev::VGRDataControl::readScreenedDom;
using Tev::VGRDataControl::readScreenedLegacyDom;

TEST(ScreenedDom, TheTreeHoldsWhatTheScreeningRead)
{
    QDomDocument document;
    XmlCheckFailure failure;
    const QByteArray hidden =
        "<?xml version=\"1.0\"?><?pi > " + QByteArray("<a>").repeated(300000) + " ?><r k=\"v\">t<![CDATA[<c>]]></r>";
    ASSERT_TRUE(readScreenedDom(hidden, document, &failure)) << failure.message.toStdString();
    const QDomElement root = document.documentElement();
    EXPECT_EQ(root.tagName(), QStringLiteral("r"));
    EXPECT_EQ(root.attribute(QStringLiteral("k")), QStringLiteral("v"));
    EXPECT_TRUE(root.firstChildElement().isNull());
    EXPECT_EQ(root.text(), QStringLiteral("t<c>"));
    EXPECT_TRUE(root.lastChild().isCDATASection());

    EXPECT_FALSE(readScreenedDom(hidden, document, &failure, Tev::Data::DocumentTypePolicy::Refuse,
                                 Tev::Data::InstructionPolicy::Refuse));
    EXPECT_EQ(failure.kind, XmlCheckFailure::ProcessingInstruction);
    EXPECT_TRUE(document.isNull());

    EXPECT_FALSE(readScreenedDom("<r>" + QByteArray("<a>").repeated(300) + "</r>", document, &failure));
    EXPECT_EQ(failure.kind, XmlCheckFailure::TooDeep);
}

TEST(ScreenedDom, OldPackagesKeepTheirControlCharacters)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        bool read;
    };
    const Case cases[] = {
        {"no declaration", "<p f=\"Sans\x1f" "12\">a\x1f" "b\xc3\xa9</p>", true},
        {"declared UTF-8", "<?xml version=\"1.0\" encoding=\"utf-8\"?><p f=\"Sans\x1f" "12\">a\x1f" "b\xc3\xa9</p>", true},
        {"declared Latin-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><p f=\"Sans\x1f" "12\">a\x1f" "b</p>",
         false},
        {"in a name", "<p\x1f" "q/>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDomDocument document;
        XmlCheckFailure failure;
        ASSERT_EQ(readScreenedLegacyDom(c.bytes, document, &failure), c.read) << failure.message.toStdString();
        if (!c.read)
            continue;
        const QDomElement root = document.documentElement();
        EXPECT_EQ(root.attribute(QStringLiteral("f")), QStringLiteral("Sans\x1f" "12"));
        EXPECT_EQ(root.text(), QStringLiteral("a\x1f" "b\u00e9"));
    }
}
