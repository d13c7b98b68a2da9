// A path over element names of a DOM document, where "*" stands for any run of
// elements; picks the elements a package format update rewrites.
#pragma once

#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <QStringList>
#include <QVector>

namespace Tev::Core {

class XmlPath {
public:
    explicit XmlPath(const QString& path);
    explicit XmlPath(const char* path);
    explicit XmlPath(const QDomNode& node);

    QString toString() const;
    bool next();
    bool hasNext() const;
    bool isWildcard() const;
    bool setCursor(int index);
    int cursor() const { return m_cursor; }
    const QStringList& segments() const { return m_segments; }

    static bool matches(const XmlPath& a, const XmlPath& b);
    static void selectElements(const QDomDocument& document, const XmlPath& path, QVector<QDomElement>& result);
    static void selectElements(const QDomElement& element, const XmlPath& path, QVector<QDomElement>& result);

private:
    XmlPath() = default;
    void resetCursor();
    const QString& current() const { return m_segments.at(m_cursor); }
    bool previous();
    static bool compareFromCursors(XmlPath& p, XmlPath& q);

    QStringList m_segments;
    int m_cursor = -1;
};

} // namespace Tev::Core
