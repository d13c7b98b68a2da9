// The session of a project: its documents by workspace-tab index. An entry
// may be null (an index that never held a document); documents are made on
// first use of their index and live as long as the session. Main thread only.
#pragma once

#include "data/objects/SerializableData.h"
#include "data/objects/Vector.h"

namespace Tev::CrucProject {

class Document;

class Session : public Tev::Data::SerializableData {
    Q_OBJECT
public:
    static constexpr int ClassVersion = 200;

    explicit Session(QObject* parent = nullptr);
    ~Session() override;

    // Null beyond the end or for an empty entry.
    Document* documentAt(int index) const;
    // The document at that index, made (with the entries before it) when missing.
    Document* document(int index);

    Tev::Data::Vector<Document*> documents;
};

} // namespace Tev::CrucProject
