// One SVG import as its caller sets it up: the source bytes, the switches, and
// what the import hands back (its messages and whether it failed).
#pragma once

#include "cooker/svg/SvgTypes.h"

#include <QString>

#include <cstdint>
#include <vector>

class QIODevice;

namespace Tev::Cooker::Detail::Svg {

class SvgDocument;
struct SvgRecordWriter;

struct SvgImportJob {
    QIODevice* source = nullptr; // opened for reading; not owned
    float step = 4.0f;           // flattening step of curves, in document units
    std::uint8_t invert = 0;     // complement every solid colour
    std::uint8_t grayscale = 0;  // write every colour as the mean of its channels
    std::vector<SvgMessage> messages;
    std::uint8_t failed = 0;     // set by every error message
    SvgRecordWriter* writer = nullptr; // where the record goes; not owned
    SvgDocument* document = nullptr;

    void warning(const QString& text);
    void error(const QString& text);
};

} // namespace Tev::Cooker::Detail::Svg
