// The parameters of one group of a tweak list model, less those the tweak
// panel never shows (the "channels" group, the output-format parameters and
// the input count a layer stack writes).
#pragma once

#include <QSortFilterProxyModel>
#include <QString>

namespace Tev::Sorbex {

class TweakListFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit TweakListFilter(QObject* parent = nullptr);
    TweakListFilter(const QString& groupName, QObject* parent);
    ~TweakListFilter() override;

    const QString& groupName() const { return m_groupName; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QString m_groupName;
};

} // namespace Tev::Sorbex

Q_DECLARE_METATYPE(Tev::Sorbex::TweakListFilter*)
