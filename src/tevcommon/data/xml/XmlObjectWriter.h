// Writes graph document trees as XML: one element per object, named by its
// member description, with attribute values passed through value filters.
#pragma once

#include <QString>
#include <QXmlStreamWriter>

#include <functional>
#include <vector>

class QIODevice;

namespace Tev::Data {

class BaseObject;

class XmlObjectWriter : public QXmlStreamWriter {
public:
    using ValueFilter = std::function<QString(const QString&)>;
    struct Filter {
        int mask;
        ValueFilter filter;
    };

    XmlObjectWriter();
    explicit XmlObjectWriter(QByteArray* array);
    explicit XmlObjectWriter(QIODevice* device);
    explicit XmlObjectWriter(QString* string);
    ~XmlObjectWriter();

    // The filter applies to values whose member flags contain every bit of mask.
    void addValueFilter(int mask, ValueFilter filter);
    const std::vector<Filter>& valueFilters() const { return m_filters; }

private:
    std::vector<Filter> m_filters;
};

bool writeXmlElement(XmlObjectWriter& writer, BaseObject& object);
bool writeXmlDocument(XmlObjectWriter& writer, BaseObject& root);

} // namespace Tev::Data
