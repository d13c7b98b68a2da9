// The readable entries of a resource's binary 'scene' settings map: values
// as texts (typed texts for parameter values), list-like groups of entries
// folded into one entry named after their item, component vectors typed.
#pragma once

#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace Tev::VGRDataControl::SceneOptionEntries {

using TextMap = QMap<QString, QString>;

TextMap sceneOptionEntries(const QVariantMap& map);
TextMap sceneValueTexts(const QVariantMap& map);
TextMap flattenSceneEntries(const TextMap& texts);
QPair<QString, QString> siblingEntry(const TextMap& texts, const QString& key, const QString& text,
                                     const QString& siblingName);
QString formatValueList(const QStringList& items, const QString& typeName, bool withCount);

} // namespace Tev::VGRDataControl::SceneOptionEntries
