// A DOM built from the one stream reading that screens XML from outside
// (Tev::Data::readUntrustedXml): no second parser reads the bytes its own way,
// ends a construct elsewhere or decodes them in another encoding, so the tree
// holds what the screening saw and nests no deeper than it allows. The tree
// holds the XML declaration (as the DOM's parser wrote it), elements, their
// attributes, their text (not only white space), comments and processing
// instructions; the document type is not kept.
#pragma once

#include "data/xml/XmlDocumentCheck.h"

#include <QByteArray>
#include <QDomDocument>

namespace Tev::VGRDataControl {

// On false the document is null and the failure says why and where.
bool readScreenedDom(const QByteArray& bytes, QDomDocument& document, Tev::Data::XmlCheckFailure* failure,
                     Tev::Data::DocumentTypePolicy policy = Tev::Data::DocumentTypePolicy::Refuse,
                     Tev::Data::InstructionPolicy instructions = Tev::Data::InstructionPolicy::Allow);

// The same for documents written before their writers kept to XML's
// characters: old packages hold control characters (the unit separators of
// font data), which the stream reader refuses. They are read as characters of
// the private use area the document does not hold itself and put back in the
// tree's texts and attribute values; a document that holds them must be in
// UTF-8.
bool readScreenedLegacyDom(const QByteArray& bytes, QDomDocument& document, Tev::Data::XmlCheckFailure* failure);

} // namespace Tev::VGRDataControl
