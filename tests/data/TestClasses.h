// Small persistent classes of the data tests' own, declared once per process.
#pragma once

#include "data/objects/Field.h"
#include "data/objects/HashMap.h"
#include "data/objects/SerializableData.h"
#include "data/serialization/SerializationGuard.h"
#include "data/objects/Vector.h"

#include <QColor>
#include <QImage>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVector2D>

namespace Tev::DataTest {

using Tev::Data::Field;
using Tev::Data::HashMap;
using Tev::Data::SerializableData;
using Tev::Data::SerializableFieldBase;
using Tev::Data::Vector;

enum class Mode { Off = 0, Fast = 3, Slow = 7 };

class Part : public SerializableData {
    Q_OBJECT
public:
    explicit Part(QObject* parent = nullptr);
    Field<QString> label;
    Field<int> weight;
};

// Same fields as Part, another class.
class OtherPart : public SerializableData {
    Q_OBJECT
public:
    explicit OtherPart(QObject* parent = nullptr);
    Field<QString> label;
    Field<int> weight;
};

class Sample : public SerializableData {
    Q_OBJECT
public:
    explicit Sample(QObject* parent = nullptr);
    Field<QString> name;
    Field<int> count;
    Field<unsigned int> flags;
    Field<unsigned long> big;
    Field<float> ratio;
    Field<bool> enabled;
    Field<QColor> tint;
    Field<QByteArray> blob;
    Field<QUrl> link;
    Field<QStringList> tags;
    Field<QVariant> anything;
    Field<QImage> picture;
    Field<QVector2D> offset;
    Field<Mode> mode;
    Field<QVector<QPair<QString, bool>>> switches;
    Field<QString> note;  // read-only, sends events
    Field<int> scratch;   // transient, sends events
    Field<Part*> child;
    Vector<int> numbers;
    Vector<Part*> parts;
    HashMap<QString, QVariant> settings;
    HashMap<unsigned int, Part*> partsById;

    int loadedCount = 0;
    void onLoadedFromDisk() override { ++loadedCount; }
};

// The object of the document-layout example; Tile has no declared version.
class Tile : public SerializableData {
    Q_OBJECT
public:
    explicit Tile(QObject* parent = nullptr);
    Field<int> size;
};

class Brick : public SerializableData {
    Q_OBJECT
public:
    explicit Brick(QObject* parent = nullptr);
    Field<QString> label;
    Field<bool> busy;
    Field<Tile*> child;
    Vector<Tile*> items;
};

// Current form of a class that older documents stored as Tev::OldNames::Legacy,
// with a field once called "title" and a weight once stored in grams.
class Legacy : public SerializableData {
    Q_OBJECT
public:
    explicit Legacy(QObject* parent = nullptr);
    Field<QString> label;
    Field<int> kilograms;
    Vector<Part*> parts;
};

class Locked : public SerializableData {
    Q_OBJECT
public:
    explicit Locked(QObject* parent = nullptr);
    Field<int> value;
};

class Guarded : public SerializableData {
    Q_OBJECT
public:
    explicit Guarded(QObject* parent = nullptr);
    Tev::Data::Serialization::Guard guard;
    Field<int> value;
};

// What a link points at: a field cannot hold its own, still incomplete, class.
class LinkBase : public SerializableData {
    Q_OBJECT
public:
    explicit LinkBase(QObject* parent = nullptr);
};

// One link of a chain of any length; links hold the next one without owning it.
class Link : public LinkBase {
    Q_OBJECT
public:
    explicit Link(QObject* parent = nullptr);
    Field<int> index;
    Field<LinkBase*> next;
};

// Declares the classes above (once per process).
void declareTestTypes();

// Fills a Sample by fixed steps; the map is filled in an order of its own.
void fillSample(Sample& sample);

} // namespace Tev::DataTest
