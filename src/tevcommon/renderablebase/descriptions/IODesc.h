// The descriptions of a renderable's image inputs and outputs: a parameter
// description with the channel usages of its image (IODesc), plus, for an
// input, the outputs it changes, its help text and its material branch, and,
// for an output, its pixel format. Persistent objects, filled once under a
// read-only inhibitor.
#pragma once

#include "renderablebase/CrucSurface.h"
#include "renderablebase/Usage.h"
#include "renderablebase/descriptions/ParameterDesc.h"

#include <QVector4D>

namespace Tev::RenderableBase {

class IODesc : public ParameterDesc {
    Q_OBJECT
public:
    static constexpr int ClassVersion = 100;

    explicit IODesc(QObject* parent = nullptr);
    ~IODesc() override;

    // Stored usages keep no labels: they take the description's.
    void onLoadedFromDisk() override;

    // The default surface of the first usage's built-in channel; invalid
    // without usages, unchanged without such a channel. The caller has lifted
    // read-only.
    void updateDefaultValue();

    // A 32 x 32 surface of the format filled with the colour, handed to the
    // surface service for upload when there is one; while one made for the
    // same format, colour and usage lives, that one is handed out again.
    // Callers must not change its pixels. Thread-safe.
    static CrucSurfaceSPtr createDefaultSurface(uint32_t pixelFormat, const QVector4D& color, const Usage& usage);

    Tev::Data::Vector<Usage> usages;
};

class InputDesc : public IODesc {
    Q_OBJECT
public:
    static constexpr int ClassVersion = 100;

    explicit InputDesc(QObject* parent = nullptr);
    ~InputDesc() override;

    Tev::Data::Vector<unsigned int> alteredOutputUids;
    Tev::Data::Field<QString> description;
    Tev::Data::Field<int> branchNumber;
};

class OutputDesc : public IODesc {
    Q_OBJECT
public:
    // Colour-space codes of image outputs and surfaces.
    enum ColorSpace { Auto = 0, SRGB = 1, Linear = 2, Signed = 3, NormalLeftHanded = 4, NormalRightHanded = 5 };

    static constexpr int ClassVersion = 100;

    explicit OutputDesc(QObject* parent = nullptr);
    ~OutputDesc() override;

    // The code written in an output's attribute text ("colorspace=..."), else
    // decided by the base usage; sRGB becomes linear for a linear output.
    static int outputColorSpace(uint8_t baseUsage, const QString& attributes, bool linear);
    // The first recognised "colorspace" value of the text; 0 when none.
    static int parseColorSpace(const QString& attributes);

    Tev::Data::Field<int> pixelFormat;
};

} // namespace Tev::RenderableBase
