// A renderable asset named together with the values of its parameters that
// one use of it sets: the unit in which a stack node stores what it runs and
// how it is tweaked. Values are keyed by parameter uid; a value that names a
// channel is a Usage inside the variant. The effective values (defaults
// overwritten by the tweaks) are only held here, filled by the tweak models.
#pragma once

#include "assets/AssetReference.h"

#include "data/objects/Field.h"
#include "data/objects/HashMap.h"
#include "data/objects/SerializableData.h"

#include <QHash>
#include <QVariant>

namespace Tev::RenderableBase {

class RenderablePreset : public Tev::Data::SerializableData {
    Q_OBJECT
public:
    static constexpr int ClassVersion = 200;
    using Values = QHash<unsigned int, QVariant>;

    explicit RenderablePreset(QObject* parent = nullptr);
    ~RenderablePreset() override;

    // Names the asset (a copy of the reference) and holds exactly the values:
    // one reset event when values are dropped, one inserted event per value.
    void set(const Tev::Assets::AssetReference* reference, const Values& values);

    Values& effectiveValues() { return m_effectiveValues; }
    const Values& effectiveValues() const { return m_effectiveValues; }

    Tev::Data::Field<Tev::Assets::AssetReference*> assetRef;
    Tev::Data::HashMap<unsigned int, QVariant> tweaks;

signals:
    // Emitted by the code that changes a value, never by the preset itself.
    void valueChanged(unsigned int uid);

private:
    Values m_effectiveValues;
};

} // namespace Tev::RenderableBase

Q_DECLARE_METATYPE(Tev::RenderableBase::RenderablePreset*)
