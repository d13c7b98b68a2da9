// Element lookups, leaf values and value renaming on the document of a
// project file, for the format updaters. Missing elements give null
// elements or empty lists; nothing is reported.
#pragma once

#include <QDomDocument>
#include <QDomElement>
#include <QList>
#include <QString>
#include <QStringList>

namespace Tev::VGRDataControl {

class PackageXmlUtils {
public:
    struct ValueReplacement {
        enum Mode { WholeText = 0, Prefix = 1 };

        ValueReplacement(const QString& from, const QString& to, int mode) : from(from), to(to), mode(mode) {}

        QString from;
        QString to;
        int mode = WholeText;
    };

    // The document is not owned; the caller keeps it alive.
    explicit PackageXmlUtils(QDomDocument* document) : m_document(document) {}

    QDomElement packageElement() const;
    QDomElement contentElement() const;
    QList<QDomElement> dependencyElements() const;
    QList<QDomElement> dependencyFileNameElements() const;
    QList<QDomElement> instancePathValueElements() const;

    // Direct matches first, grouped by tag in list order; then, when
    // recursive, each child's subtree in document order.
    static QList<QDomElement> findElements(const QDomElement& parent, const QStringList& tags, bool recursive);
    static QList<QDomElement> findElements(const QDomElement& parent, const QString& tag, bool recursive);

    // The "v" attribute that holds a leaf element's value.
    static QString value(const QDomElement& element);
    static void setValue(QDomElement& element, const QString& text);

    // The first matching rule decides; `out` is untouched when none matches.
    static bool applyReplacements(const QList<ValueReplacement>& rules, QString& out, const QString& text);
    static bool replaceValues(QList<QDomElement>& elements, const QList<ValueReplacement>& rules);

private:
    QDomDocument* m_document = nullptr;
};

} // namespace Tev::VGRDataControl
