// The DOM of outside XML is the stream reading that screened it: what that
// reading took for an instruction holds no elements, nesting and attributes
// past their limits are refused, and the control characters of old packages come back where
// they stood.
#include "vgrdatacontrol/reading/ScreenedDom.h"

#include <QDomElement>
#include <QTextCodec>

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

// The stand-ins of an old package's controls are characters the document
// does not hold: its own private characters, raw or as references, come out
// as they went in beside the controls put back.
TEST(ScreenedDom, AnOldPackagesOwnPrivateCharactersStayThemselves)
{
    const QString own = QString::fromUtf8("\uE000\uE001\uE01F\uE020\uE05F");
    const QByteArray bytes = "<r f=\"Sans\x1f" "12\" p=\"" + own.toUtf8() +
                             "\">&#xE002;&#57347;" + own.toUtf8() + "\x01</r>";
    QDomDocument document;
    XmlCheckFailure failure;
    ASSERT_TRUE(readScreenedLegacyDom(bytes, document, &failure)) << failure.message.toStdString();
    const QDomElement root = document.documentElement();
    EXPECT_EQ(root.attribute(QStringLiteral("f")), QStringLiteral("Sans\x1f" "12"));
    EXPECT_EQ(root.attribute(QStringLiteral("p")), own);
    EXPECT_EQ(root.text(), QString::fromUtf8("\uE002\uE003") + own + QChar(1));
}

// A reference may write its number with leading zeros, as many as it likes:
// the private characters so written are the document's own as well, and
// stay themselves. Past 8 hexadecimal or 10 decimal digits they were not
// counted, the stand-ins were chosen among them and they came back as
// controls (U+E000, U+E00A and U+E01B as NUL, LF and ESC).
TEST(ScreenedDom, PrivateCharactersWrittenWithLeadingZerosStayThemselves)
{
    const struct {
        const char* written;
        char16_t read;
    } references[] = {
        {"&#x00000000E000;", 0xE000},
        {"&#x00000000E00A;", 0xE00A},
        {"&#x000000000000000000000000000000e01b;", 0xE01B},
        {"&#000000057345;", 0xE001},
        {"&#00000000000000000000000057375;", 0xE01F},
    };
    QByteArray written;
    QString read;
    for (const auto& reference : references) {
        written += reference.written;
        read += QChar(reference.read);
    }
    const QByteArray bytes = "<r f=\"Sans\x1f" "12\" p=\"" + written + "\">" + written + "\x01</r>";
    QDomDocument document;
    XmlCheckFailure failure;
    ASSERT_TRUE(readScreenedLegacyDom(bytes, document, &failure)) << failure.message.toStdString();
    const QDomElement root = document.documentElement();
    EXPECT_EQ(root.attribute(QStringLiteral("f")), QStringLiteral("Sans\x1f" "12"));
    EXPECT_EQ(root.attribute(QStringLiteral("p")), read);
    EXPECT_EQ(root.text(), read + QChar(1));
}

namespace {

// A root element of `extra` attributes besides its "k", after the mark and
// the declaration, in the encoding given.
QByteArray attributeDocument(int extra, const char* encoding, const char* declared, const QByteArray& mark)
{
    QString text = declared ? QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>").arg(QLatin1String(declared))
                            : QString();
    text += QStringLiteral("<r k=\"v\"");
    for (int index = 0; index < extra; ++index)
        text += QStringLiteral(" a%1=\"=\"").arg(index);
    text += QStringLiteral("/>");
    return mark + QTextCodec::codecForName(encoding)->fromUnicode(text);
}

} // namespace

// The reader compares every attribute of a tag with each before it: an
// element of more than MaxXmlAttributes is refused before it is read, in
// whatever encoding the reader decodes the document, and the values' own
// '=' count for nothing.
TEST(ScreenedDom, ElementsOfTooManyAttributesAreRefusedInEveryEncoding)
{
    struct Case {
        const char* name;
        const char* encoding;
        const char* declared;
        QByteArray mark;
    };
    // The codecs of UTF-16 and UTF-32 write their byte-order mark.
    const Case cases[] = {
        {"UTF-8", "UTF-8", nullptr, {}},
        {"UTF-8 with its mark", "UTF-8", "UTF-8", "\xEF\xBB\xBF"},
        {"UTF-16 with its mark", "UTF-16", nullptr, {}},
        {"UTF-16LE without a mark", "UTF-16LE", nullptr, {}},
        {"UTF-16BE declared", "UTF-16BE", "UTF-16BE", {}},
        {"UTF-32 with its mark", "UTF-32", nullptr, {}},
    };
    const int most = Tev::Data::MaxXmlAttributes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(QTextCodec::codecForName(c.encoding), nullptr);
        QDomDocument document;
        XmlCheckFailure failure;
        ASSERT_TRUE(readScreenedDom(attributeDocument(most - 1, c.encoding, c.declared, c.mark), document, &failure))
            << failure.message.toStdString();
        EXPECT_EQ(document.documentElement().attributes().count(), most);
        EXPECT_EQ(document.documentElement().attribute(QStringLiteral("k")), QStringLiteral("v"));

        EXPECT_FALSE(readScreenedDom(attributeDocument(most, c.encoding, c.declared, c.mark), document, &failure));
        EXPECT_EQ(failure.kind, XmlCheckFailure::TooManyAttributes);
        EXPECT_EQ(failure.message, QStringLiteral("Elements with more than 256 attributes"));
        EXPECT_TRUE(document.isNull());
    }
}
