// A tree of report items (message and severity) that long operations build
// and hand to their caller; level 4 marks a failure.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QSharedPointer>
#include <QString>

namespace Tev::Core {

class Report;
using ReportSPtr = QSharedPointer<Report>;

class Report {
public:
    Report() = default;
    Report(const QString& text, int level);

    const QString& text() const { return m_text; }
    int level() const { return m_level; }
    const QList<ReportSPtr>& children() const { return m_children; }

    ReportSPtr addChild(const QString& text, int level);
    void addChild(const ReportSPtr& item);
    void prependChild(const ReportSPtr& item);

    void flatten(QList<ReportSPtr>& list) const;
    QString toText(int indentation) const;
    QByteArray digest() const;
    int worstLevel() const;

private:
    void appendLines(int depth, int indentation, QStringList& lines) const;

    QString m_text;
    int m_level = 0;
    QList<ReportSPtr> m_children;
};

// The process-wide list of reports; any thread may use it.
class ReportList {
public:
    static ReportList& instance();

    void add(const ReportSPtr& item);
    void add(const QList<ReportSPtr>& items);
    void appendTo(QList<ReportSPtr>& list) const;
    void clear();
    bool hasReports() const;

private:
    ReportList() = default;

    mutable QMutex m_mutex; // guards m_items
    QList<ReportSPtr> m_items;
};

} // namespace Tev::Core
