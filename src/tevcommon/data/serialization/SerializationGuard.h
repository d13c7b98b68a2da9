// A guard field decides whether its owner may be written at all: mode 0
// allows it, mode 1 forbids it.
#pragma once

#include "data/objects/SerializableFieldBase.h"

namespace Tev::Data {

namespace Serialization {

class Guard : public SerializableFieldBase {
    Q_OBJECT
public:
    Guard(SerializableData* owner, const QString& name, Options options = NoOption);
    ~Guard() override;

    int mode() const { return m_mode; }
    void setMode(int mode);

    void reset() override;
    void copyFrom(const SerializableFieldBase& other) override;
    bool isEqual(const SerializableFieldBase& other) const override;
    void serialize(Node& parent) const override;
    void serializeText(TextWriter& writer) const override;
    void deserialize(Node& parent) override;
    void adoptObjects() override;

private:
    void checkAllowed() const;

    int m_mode = 0;
};

} // namespace Serialization

} // namespace Tev::Data
