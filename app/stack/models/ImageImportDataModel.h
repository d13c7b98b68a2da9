// The images of the selected image stage: one row per image preset with its
// name, file, the usages it may take and the usage it has; and the list of
// usages of one image for the usage combo box.
#pragma once

#include "renderablebase/Usage.h"

#include <QAbstractItemModel>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QVector>

namespace Tev::RenderableBase {
class RenderablePreset;
}

namespace Tev::MetaCompositing {

class UsageRoles : public QObject {
    Q_OBJECT
public:
    enum Role { ResolveName = 257, DisplayName };
    Q_ENUM(Role)

    explicit UsageRoles(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
};

class ImageUsagesDataModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit ImageUsagesDataModel(QObject* parent = nullptr);
    ~ImageUsagesDataModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE QVariant getUsageForIndex(int i) const;
    Q_INVOKABLE int getIndexForUsage(const QVariant& value) const;

    void setUsages(const QVector<Tev::RenderableBase::Usage>& usages);
    const QVector<Tev::RenderableBase::Usage>& usages() const { return m_usages; }

private:
    QVector<Tev::RenderableBase::Usage> m_usages;
};

class ImageImportDataModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role { Name = 257, FileUrl, AllUsages, Usage };
    Q_ENUM(Role)

    explicit ImageImportDataModel(QObject* parent = nullptr);
    ~ImageImportDataModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QHash<int, QByteArray> roleNames() const override;

    void setPresets(const QList<Tev::RenderableBase::RenderablePreset*>& presets);

    // A usage read from a variant: a held Usage as it is, else a conversion;
    // a failed conversion gives an empty usage.
    static Tev::RenderableBase::Usage toUsage(const QVariant& value);

private:
    struct Entry {
        // The stage's preset; its tree may go while the list is shown (the
        // stack closed with the window).
        QPointer<Tev::RenderableBase::RenderablePreset> preset;
        ImageUsagesDataModel* usages = nullptr;
    };
    void clearEntries();
    // Takes the rows of the presets that were deleted out of the list.
    void dropGonePresets();
    QString usageText(const Entry& entry) const;

    QList<Entry> m_entries;
};

} // namespace Tev::MetaCompositing
