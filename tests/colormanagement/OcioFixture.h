// A small OpenColorIO configuration written into a temporary folder: four
// colour spaces (one through a 1D lookup file), three displays and the roles.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <string>

namespace Tev::ColorManagement::Test {

inline QByteArray smallOcioConfig()
{
    return QByteArrayLiteral(
        "ocio_profile_version: 1\n"
        "\n"
        "search_path: \".\"\n"
        "strictparsing: true\n"
        "luma: [0.2126, 0.7152, 0.0722]\n"
        "\n"
        "roles:\n"
        "  color_picking: srgb\n"
        "  data: raw\n"
        "  default: linear\n"
        "  scene_linear: linear\n"
        "\n"
        "displays:\n"
        "  sRGB:\n"
        "    - !<View> {name: Standard, colorspace: srgb}\n"
        "    - !<View> {name: Raw, colorspace: raw}\n"
        "  Film:\n"
        "    - !<View> {name: Film, colorspace: film}\n"
        "    - !<View> {name: Standard, colorspace: srgb}\n"
        "  Third:\n"
        "    - !<View> {name: Raw, colorspace: raw}\n"
        "    - !<View> {name: Film, colorspace: film}\n"
        "\n"
        "active_displays: []\n"
        "active_views: []\n"
        "\n"
        "colorspaces:\n"
        "  - !<ColorSpace>\n"
        "    name: linear\n"
        "    bitdepth: 32f\n"
        "    isdata: false\n"
        "    allocation: uniform\n"
        "    allocationvars: [0, 1]\n"
        "\n"
        "  - !<ColorSpace>\n"
        "    name: srgb\n"
        "    bitdepth: 32f\n"
        "    isdata: false\n"
        "    allocation: uniform\n"
        "    from_reference: !<ExponentTransform> {value: [0.5, 0.5, 0.5, 1]}\n"
        "\n"
        "  - !<ColorSpace>\n"
        "    name: film\n"
        "    bitdepth: 32f\n"
        "    isdata: false\n"
        "    allocation: uniform\n"
        "    from_reference: !<FileTransform> {src: film.spi1d, interpolation: linear}\n"
        "\n"
        "  - !<ColorSpace>\n"
        "    name: raw\n"
        "    bitdepth: 32f\n"
        "    isdata: true\n"
        "    allocation: uniform\n");
}

// film(x): piecewise linear through (0, 0), (0.25, 0.1), (0.5, 0.4), (0.75, 0.7), (1, 1).
inline QByteArray filmLut()
{
    return QByteArrayLiteral("Version 1\nFrom 0.0 1.0\nLength 5\nComponents 1\n{\n0.0\n0.1\n0.4\n0.7\n1.0\n}\n");
}

// Computes the film curve without OpenColorIO, so that engine results have something independent
// to be compared with. For 0.6 the position is 2.4, so index is 2 and t is 0.4: 0.4 x 0.6 + 0.7 x
// 0.4 = 0.52.
inline double filmReference(double x)
{
    const double knots[5] = {0.0, 0.1, 0.4, 0.7, 1.0};
    // Both ends return early, which keeps index between 0 and 3 below, so that knots[index + 1]
    // stays inside the array.
    if (x <= 0.0)
        return 0.0;
    if (x >= 1.0)
        return 1.0;
    const double position = x * 4.0;
    const int index = static_cast<int>(position);
    const double t = position - index;
    return knots[index] * (1.0 - t) + knots[index + 1] * t;
}

// The folder and its files are deleted with this object, so it must outlive every use of
// configPath().
class OcioConfigFolder {
public:
    // The film table is written whatever configuration is passed, so a test's own text may refer
    // to film.spi1d too.
    explicit OcioConfigFolder(const QByteArray& config = smallOcioConfig())
    {
        write(QStringLiteral("config.ocio"), config);
        write(QStringLiteral("film.spi1d"), filmLut());
    }

    std::string configPath() const { return m_folder.filePath(QStringLiteral("config.ocio")).toStdString(); }
    bool isValid() const { return m_folder.isValid() && m_written; }

    void write(const QString& name, const QByteArray& bytes)
    {
        // An existing file is replaced whole. The file closes when this function returns, so the
        // bytes are on disk before an engine reads them.
        QFile file(m_folder.filePath(name));
        m_written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    }

private:
    QTemporaryDir m_folder;
    bool m_written = false;
};

} // namespace Tev::ColorManagement::Test
