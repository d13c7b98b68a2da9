// Runs one registered format updater of the interface database on a small
// XML text, with the uid clock pinned and the log recorded, for the table
// tests of the format updaters.
#pragma once

#include "core/logging/Log.h"
#include "vgrdatacontrol/reading/CookedImporters.h"
#include "vgrdatacontrol/reading/Extensions.h"
#include "vgrdatacontrol/utilities/Identifiers.h"
#include "vgrdatacontrol/reading/InterfaceDB.h"
#include "vgrdatacontrol/reading/VGRImporter.h"

#include <QBuffer>
#include <QDomDocument>
#include <QStringList>

#include <gtest/gtest.h>

namespace Tev::Test {

struct FormatUpdaterRun {
    bool result = false;
    QByteArray bytes;
    // "level|text" of the items under the heading, depth first.
    QStringList report;
    // "tag|text" of the error lines logged while it ran.
    QStringList log;
};

class LogRecorder : public Tev::Core::Log::AbstractDelegate {
public:
    void log(int level, const QString& tag, const QString& text) override
    {
        if (level == 2)
            lines << tag + QLatin1Char('|') + text;
    }
    QStringList lines;
};

inline QSharedPointer<Tev::Core::Extensions::IDataFormatUpdater> formatUpdater(
    Tev::VGRDataControl::InterfaceDB& database, unsigned int build)
{
    for (const auto& updater : database.componentList<Tev::Core::Extensions::IDataFormatUpdater>()->components()) {
        if (updater->updaterVersion() == Tev::Core::Extensions::Version{1, 1, 0, build})
            return updater;
    }
    return {};
}

// New uids are 1000000, 1000001, ... in the order the updater draws them.
inline FormatUpdaterRun runFormatUpdater(unsigned int build, const QByteArray& text)
{
    FormatUpdaterRun run;
    auto database = Tev::VGRDataControl::InterfaceDB::create();
    const auto updater = formatUpdater(*database, build);
    if (!updater) {
        ADD_FAILURE() << "no format updater 1.1.0." << build;
        return run;
    }
    run.bytes = text;
    QBuffer buffer(&run.bytes);
    buffer.open(QIODevice::ReadWrite);
    auto recorder = QSharedPointer<LogRecorder>::create();
    Tev::Core::Log::ScopedPushLogDelegate logging(recorder);
    Tev::VGRDataControl::setUidClock([] { return std::int64_t(1000000); });
    Tev::VGRDataControl::setUidCounter(0);
    auto item = QSharedPointer<Tev::Core::Report>::create(QStringLiteral("heading"), 0);
    run.result = updater->update(&buffer, item, nullptr);
    Tev::VGRDataControl::setUidClock({});
    QList<Tev::Core::ReportSPtr> items;
    item->flatten(items);
    for (const Tev::Core::ReportSPtr& child : items) {
        if (child != item)
            run.report << QStringLiteral("%1|%2").arg(child->level()).arg(child->text());
    }
    run.log = recorder->lines;
    return run;
}

// Indentation and attribute quoting aside.
inline QString canonicalXml(const QByteArray& text)
{
    QDomDocument document;
    if (!document.setContent(text))
        return QStringLiteral("<unreadable>") + QString::fromUtf8(text);
    return document.toString(1);
}

// The registered updater's versions, title and options, and that it reads
// project XML only.
inline void expectUpdaterIdentity(unsigned int build, const Tev::Core::Extensions::Version& formatVersion,
                                  const Tev::Core::Extensions::Version& minimumVersion, const char* title,
                                  quint8 options)
{
    auto database = Tev::VGRDataControl::InterfaceDB::create();
    const auto updater = formatUpdater(*database, build);
    ASSERT_TRUE(updater);
    EXPECT_EQ(updater->formatVersion(), formatVersion);
    EXPECT_EQ(updater->minimumVersion(), minimumVersion);
    EXPECT_EQ(updater->title(), QString::fromUtf8(title));
    EXPECT_FALSE(updater->description().isEmpty());
    EXPECT_EQ(updater->options(), options);
    Tev::VGRDataControl::VGRImporter projectImporter;
    Tev::VGRDataControl::VGRARImporter archiveImporter;
    EXPECT_TRUE(updater->accepts(&projectImporter));
    EXPECT_FALSE(updater->accepts(&archiveImporter));
}

// Malformed XML: false, the device as it was, and one item that starts with
// `expectedStart` (the parse error). Returns that item's text.
inline QString expectMalformedXmlFails(unsigned int build, const QString& expectedStart)
{
    const QByteArray broken = "<package><content></package>";
    const FormatUpdaterRun run = runFormatUpdater(build, broken);
    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.bytes, broken);
    EXPECT_EQ(run.report.size(), 1);
    if (run.report.size() != 1)
        return {};
    EXPECT_TRUE(run.report.first().startsWith(expectedStart)) << run.report.first().toStdString();
    return run.report.first();
}

} // namespace Tev::Test
