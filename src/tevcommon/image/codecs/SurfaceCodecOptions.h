// Per-format codec options: the described options a factory declares (save
// quality, compression...) and the values a codec reads by key.
#pragma once

#include <QMap>
#include <QPair>
#include <QSharedPointer>
#include <QString>
#include <QVariant>
#include <QVector>

namespace Tev::Image::Codec {

class SurfaceCodecOptions {
public:
    enum OptionKind : int32_t { OptionBool = 1, OptionInt = 2, OptionChoice = 9 };

    struct OptionDesc {
        QString label;
        int32_t kind = 0;
        QVariant defaultValue;
        QVariant minimum;
        QVariant maximum;
        QVector<QPair<QString, QVariant>> choices;
        QString help;
    };
    using OptionDescSPtr = QSharedPointer<OptionDesc>;
    using Values = QMap<QString, QVariant>;
    using Descriptions = QMap<QString, OptionDescSPtr>;

    // A missing key reads as an invalid variant: the codec then uses its own default.
    Values values;
    Descriptions descriptions;

    void addOption(const QString& key, const OptionDescSPtr& description);

    static OptionDescSPtr makeBoolOption(const QString& label, bool defaultValue, const QString& help);
    static OptionDescSPtr makeIntOption(const QString& label, int defaultValue, int minimum, int maximum,
                                        const QString& help);
    static OptionDescSPtr makeChoiceOption(const QString& label, const QString& defaultKey,
                                           const QVector<QPair<QString, QVariant>>& choices, const QString& help);
};

using OptionDesc = SurfaceCodecOptions::OptionDesc;
using OptionDescSPtr = SurfaceCodecOptions::OptionDescSPtr;

} // namespace Tev::Image::Codec
