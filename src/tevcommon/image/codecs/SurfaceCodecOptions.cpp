/*
 * Builds the descriptions of codec options and files them by key. Each maker returns a fresh
 * shared description with the fields of its kind filled in, and the caller then hands it to
 * addOption. The option values sit in a separate map that nothing here touches.
 */
#include "image/codecs/SurfaceCodecOptions.h"

namespace Tev::Image::Codec {

void SurfaceCodecOptions::addOption(const QString& key, const OptionDescSPtr& description)
{
    // QMap::insert replaces, so adding a key again drops its earlier description.
    descriptions.insert(key, description);
}

SurfaceCodecOptions::OptionDescSPtr SurfaceCodecOptions::makeBoolOption(const QString& label, bool defaultValue,
                                                                        const QString& help)
{
    auto description = OptionDescSPtr::create();
    description->label = label;
    description->kind = OptionBool;
    description->defaultValue = defaultValue;
    description->help = help;
    return description;
}

SurfaceCodecOptions::OptionDescSPtr SurfaceCodecOptions::makeIntOption(const QString& label, int defaultValue,
                                                                       int minimum, int maximum, const QString& help)
{
    auto description = OptionDescSPtr::create();
    description->label = label;
    description->kind = OptionInt;
    description->defaultValue = defaultValue;
    // The bounds are stored as given; the default is not compared with them.
    description->minimum = minimum;
    description->maximum = maximum;
    description->help = help;
    return description;
}

SurfaceCodecOptions::OptionDescSPtr
SurfaceCodecOptions::makeChoiceOption(const QString& label, const QString& defaultKey,
                                      const QVector<QPair<QString, QVariant>>& choices, const QString& help)
{
    auto description = OptionDescSPtr::create();
    description->label = label;
    description->kind = OptionChoice;
    // The default is a choice's key, the string half of its pair, not the variant beside it.
    description->defaultValue = defaultKey;
    description->choices = choices;
    description->help = help;
    return description;
}

} // namespace Tev::Image::Codec
