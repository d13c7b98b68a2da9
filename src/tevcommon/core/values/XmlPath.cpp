#include "core/values/XmlPath.h"

namespace Tev::Core {

namespace {

const QString& wildcard()
{
    static const QString text = QStringLiteral("*");
    return text;
}

void appendDescendantsPostOrder(const QDomElement& element, QVector<QDomElement>& result)
{
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        appendDescendantsPostOrder(child, result);
        result.append(child);
    }
}

void collect(const QDomElement& element, const QStringList& segments, int depth, QVector<QDomElement>& result)
{
    if (depth >= segments.size()) {
        result.append(element);
        return;
    }
    const QString& segment = segments.at(depth);
    if (segment != wildcard()) {
        for (QDomElement child = element.firstChildElement(segment); !child.isNull();
             child = child.nextSiblingElement(segment)) {
            collect(child, segments, depth + 1, result);
        }
        return;
    }
    if (depth + 1 < segments.size()) {
        const QDomNodeList descendants = element.elementsByTagName(segments.at(depth + 1));
        for (int i = 0; i < descendants.size(); ++i)
            collect(descendants.at(i).toElement(), segments, depth + 2, result);
        return;
    }
    appendDescendantsPostOrder(element, result);
}

} // namespace

XmlPath::XmlPath(const QString& path)
    : m_segments(path.split(QLatin1Char('/'), Qt::KeepEmptyParts))
{
    if (path.isEmpty())
        m_segments.clear();
    m_cursor = m_segments.isEmpty() ? -1 : m_segments.size() - 1;
}

XmlPath::XmlPath(const char* path)
    : XmlPath(QString::fromUtf8(path))
{
}

XmlPath::XmlPath(const QDomNode& node)
{
    for (QDomNode n = node; !n.isNull(); n = n.parentNode()) {
        if (n.isElement())
            m_segments.prepend(n.toElement().tagName());
    }
    m_cursor = m_segments.isEmpty() ? -1 : m_segments.size() - 1;
}

void XmlPath::resetCursor()
{
    m_cursor = m_segments.isEmpty() ? -1 : 0;
}

QString XmlPath::toString() const
{
    QString text;
    for (int i = 0; i <= m_cursor && i < m_segments.size(); ++i)
        text += QLatin1Char('/') + m_segments.at(i);
    return text;
}

bool XmlPath::next()
{
    if (m_cursor >= 0 && m_cursor + 1 < m_segments.size()) {
        ++m_cursor;
        return true;
    }
    m_cursor = -1;
    return false;
}

bool XmlPath::previous()
{
    if (m_cursor > 0) {
        --m_cursor;
        return true;
    }
    m_cursor = -1;
    return false;
}

bool XmlPath::hasNext() const
{
    return m_cursor >= 0 && m_cursor < m_segments.size() - 1;
}

bool XmlPath::isWildcard() const
{
    return m_cursor >= 0 && current() == wildcard();
}

bool XmlPath::setCursor(int index)
{
    if (index >= 0 && index < m_segments.size()) {
        m_cursor = index;
        return true;
    }
    m_cursor = -1;
    return false;
}

bool XmlPath::matches(const XmlPath& a, const XmlPath& b)
{
    XmlPath p = a;
    XmlPath q = b;
    p.resetCursor();
    q.resetCursor();
    return compareFromCursors(p, q);
}

bool XmlPath::compareFromCursors(XmlPath& p, XmlPath& q)
{
    if (p.m_segments.isEmpty() && q.m_segments.isEmpty())
        return true;
    if (p.m_segments.isEmpty() || q.m_segments.isEmpty() || p.m_cursor < 0 || q.m_cursor < 0)
        return false;

    const bool pWild = p.isWildcard();
    const bool qWild = q.isWildcard();
    if (pWild != qWild) {
        XmlPath& w = pWild ? p : q;
        XmlPath& o = pWild ? q : p;
        if (!w.hasNext())
            return true;
        w.next();
        // The wildcard takes at least one segment of the other path.
        while (o.next()) {
            const int wCursor = w.m_cursor;
            const int oCursor = o.m_cursor;
            if (compareFromCursors(pWild ? w : o, pWild ? o : w))
                return true;
            w.m_cursor = wCursor;
            o.m_cursor = oCursor;
        }
        o.m_cursor = -1;
        w.previous();
        return false;
    }

    if (p.current() != q.current())
        return false;
    if (p.hasNext() && q.hasNext()) {
        p.next();
        q.next();
        return compareFromCursors(p, q);
    }
    return !p.hasNext() && !q.hasNext();
}

void XmlPath::selectElements(const QDomDocument& document, const XmlPath& path, QVector<QDomElement>& result)
{
    selectElements(document.documentElement(), path, result);
}

void XmlPath::selectElements(const QDomElement& element, const XmlPath& path, QVector<QDomElement>& result)
{
    const QStringList& segments = path.m_segments;
    if (segments.isEmpty() || element.isNull())
        return;
    const int a = segments.first().isEmpty() ? 1 : 0;
    if (a >= segments.size())
        return;
    const int b = segments.at(a) == element.tagName() ? 1 : 0;
    collect(element, segments, a + b, result);
}

} // namespace Tev::Core
