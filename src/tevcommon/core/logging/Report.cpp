#include "core/logging/Report.h"

#include <QCryptographicHash>
#include <QStringList>

namespace Tev::Core {

Report::Report(const QString& text, int level)
    : m_text(text)
    , m_level(level)
{
}

ReportSPtr Report::addChild(const QString& text, int level)
{
    ReportSPtr child = ReportSPtr::create(text, level);
    m_children.append(child);
    return child;
}

void Report::addChild(const ReportSPtr& item)
{
    m_children.append(item);
}

void Report::prependChild(const ReportSPtr& item)
{
    m_children.prepend(item);
}

void Report::flatten(QList<ReportSPtr>& list) const
{
    for (const ReportSPtr& child : m_children) {
        if (!child)
            continue;
        list.append(child);
        child->flatten(list);
    }
}

void Report::appendLines(int depth, int indentation, QStringList& lines) const
{
    lines << QString(depth * indentation, QLatin1Char(' ')) + m_text;
    for (const ReportSPtr& child : m_children) {
        if (child)
            child->appendLines(depth + 1, indentation, lines);
    }
}

QString Report::toText(int indentation) const
{
    QStringList lines;
    appendLines(0, indentation, lines);
    return lines.join(QLatin1Char('\n'));
}

QByteArray Report::digest() const
{
    const QString text = toText(0);
    if (text.isEmpty())
        return QByteArray();
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1);
}

int Report::worstLevel() const
{
    int result = m_level;
    if (result == 4)
        return 4;
    for (const ReportSPtr& child : m_children) {
        if (!child)
            continue;
        const int level = child->worstLevel();
        if (level == 4)
            return 4;
        if (level > result)
            result = level;
    }
    return result;
}

ReportList& ReportList::instance()
{
    static ReportList list;
    return list;
}

void ReportList::add(const ReportSPtr& item)
{
    QMutexLocker locker(&m_mutex);
    m_items.append(item);
}

void ReportList::add(const QList<ReportSPtr>& items)
{
    QMutexLocker locker(&m_mutex);
    m_items.append(items);
}

void ReportList::appendTo(QList<ReportSPtr>& list) const
{
    QMutexLocker locker(&m_mutex);
    list.append(m_items);
}

void ReportList::clear()
{
    QList<ReportSPtr> released;
    {
        QMutexLocker locker(&m_mutex);
        released.swap(m_items);
    }
}

bool ReportList::hasReports() const
{
    QMutexLocker locker(&m_mutex);
    return !m_items.isEmpty();
}

} // namespace Tev::Core
