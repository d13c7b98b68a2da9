// Decoders of the binary baking options of old mesh resources: the whole
// state of the baking dialog ("BakingSceneResourceOptions") and the
// converter that produced a baked resource ("BakingResourceOptions").
// Read-only; whatever does not decode gives empty or partial records.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <vector>

namespace Tev::VGRDataControl {

struct BakingConverterEntry {
    QVariantMap properties;
    QByteArray converterId;
    QString resourceName;
    QString identifier;
    QString resourceLocation;
    QString format;
    qint32 resourceMethod = 0;
    bool inSubFolder = false;
    bool selected = false;
    bool overrideOutputFile = false;
    bool overrideCommon = false;
    bool overrideBakers = false;
    bool overrideSpecific = false;
};

using BakingConverterEntries = std::vector<std::unique_ptr<BakingConverterEntry>>;

struct BakingSceneOptions {
    qint32 format = 0;
    qint32 version = 0;
    QString resourcePath;
    BakingConverterEntries converters;
};

// `bytes` are the Base64-decoded value of the option.
BakingSceneOptions readBakingSceneOptions(const QByteArray& bytes);
QVariantMap upgradeDialogState(QVariantMap state);
BakingConverterEntries readConverterEntries(const QVariantMap& state);
void fixPropertyPackageUrls(QVariantMap& properties);
bool isDetailMeshConverter(const BakingConverterEntry& entry);
// The converter id of a "BakingResourceOptions" value (Base64 text); empty
// when it does not decode.
QString readBakingConverterId(const QByteArray& base64);

} // namespace Tev::VGRDataControl
