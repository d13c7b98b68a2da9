// Tells QML on which mounted volume a file would land and, as text for
// people, how large that volume is and how much room is free on it. The
// volume list is taken when the item is made and on request. Main thread.
#pragma once

#include <QQuickItem>
#include <QString>
#include <QUrl>

namespace Tev::CrucGUI {

class QQSystemInfoPrivate;

class QQSystemInfo : public QQuickItem {
    Q_OBJECT
public:
    explicit QQSystemInfo(QQuickItem* parent = nullptr);
    ~QQSystemInfo() override;

    // "QQSystemInfo" in the QML module "QQCrucivel" 1.0.
    static void registerQmlType();

    Q_INVOKABLE void recomputePartitionInfo();
    // The index of the volume holding the file, or -1 (also for a URL that is
    // not a local file).
    Q_INVOKABLE int getPartitionIndexForFile(const QUrl& url) const;
    // Sizes of volume `index` with one decimal; "" for an index outside the list.
    Q_INVOKABLE QString getPartitionFreeSpaceHumanReadableSize(int index) const;
    Q_INVOKABLE QString getPartitionHumanReadableSize(int index) const;

private:
    QQSystemInfoPrivate* d;
};

} // namespace Tev::CrucGUI
