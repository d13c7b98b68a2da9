// Reads the elements of an SVG document into its SvgDocument: the document
// size, the inherited style of every element, shapes and gradients.
#pragma once

#include <QString>

#include <map>
#include <string>

class QIODevice;

namespace Tev::Cooker::Detail::Svg {

class SvgDocument;
class SvgGradient;

class SvgReader {
public:
    using Attributes = std::map<QString, QString>;

    explicit SvgReader(SvgDocument& document);

    // Streams the XML of the device into the document; false when the XML
    // breaks off (reported as an error; the shapes read so far stay).
    bool parse(QIODevice& device);

    // One element's start: shares the parent's style, applies its own style
    // properties, then reads it by kind. Always true.
    bool startElement(const QString& qualifiedName, const Attributes& attributes);
    // Leaves the element's style. Always true.
    bool endElement();

private:
    void readStyle(Attributes& attributes);
    void readSvg(const Attributes& attributes);
    void readPath(const Attributes& attributes);
    void readRect(const Attributes& attributes);
    void readCircle(const Attributes& attributes);
    void readEllipse(const Attributes& attributes);
    void readPolygon(const Attributes& attributes);
    void readPolyline(const Attributes& attributes);
    void readPointList(const Attributes& attributes, bool closed);
    void readLinearGradient(const Attributes& attributes);
    void readRadialGradient(const Attributes& attributes);
    void readStop(const Attributes& attributes);
    bool readGradient(const Attributes& attributes, SvgGradient& gradient);

    void warning(const QString& text);
    void error(const QString& text);

    SvgDocument& m_document;
    std::map<std::string, int> m_elements;
    std::map<QString, SvgGradient*> m_gradients;
    SvgGradient* m_currentGradient = nullptr;
};

} // namespace Tev::Cooker::Detail::Svg
