// Runs the reading and resolving passes of the SVG import over a text, for
// the tests of the import's stages.
#pragma once

#include "cooker/svg/SvgDocument.h"
#include "cooker/svg/SvgImportJob.h"
#include "support/QtPrinters.h"

#include <QBuffer>
#include <QByteArray>
#include <QStringList>

#include <memory>

namespace Tev::Test {

class SvgReadFixture {
public:
    explicit SvgReadFixture(const QByteArray& svg, float step = 4.0f, bool resolve = true) : m_bytes(svg)
    {
        m_buffer.setData(m_bytes);
        m_buffer.open(QIODevice::ReadOnly | QIODevice::Text);
        m_job.source = &m_buffer;
        m_job.step = step;
        m_document = std::make_unique<Cooker::Detail::Svg::SvgDocument>(m_job);
        m_document->read();
        if (resolve) {
            m_document->resolve();
        }
    }

    Cooker::Detail::Svg::SvgDocument& document() { return *m_document; }
    Cooker::Detail::Svg::SvgImportJob& job() { return m_job; }

    // Every message as "W: text" or "E: text", in order.
    QStringList messages() const
    {
        QStringList list;
        for (const auto& message : m_job.messages) {
            list << QString::fromStdString((message.level == 1 ? "E: " : "W: ") + message.text);
        }
        return list;
    }

    const Cooker::Detail::Svg::SvgGeometricPolygon& shape(std::size_t i) const { return *m_document->shapes().at(i); }

private:
    QByteArray m_bytes;
    QBuffer m_buffer;
    Cooker::Detail::Svg::SvgImportJob m_job;
    std::unique_ptr<Cooker::Detail::Svg::SvgDocument> m_document;
};

// A document of the given size around the given elements.
inline QByteArray svgDocument(const QByteArray& body, int width = 100, int height = 100)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" +
           QByteArray::number(width) + "\" height=\"" + QByteArray::number(height) + "\">" + body + "</svg>";
}

} // namespace Tev::Test
