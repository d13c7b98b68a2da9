// The description of one image input or value parameter of an atomic node:
// type, behaviour flags, default or enumeration, texts and GUI hints.
#pragma once

#include "vgrdata/library/Item.h"

#include <QMap>
#include <QString>

#include <any>
#include <cstdint>
#include <optional>

namespace Tev::VGRData::Desc {

// GUI hints of a description, keyed by fixed texts ("valueInterpretation",
// "editorID", "min", "max", "label0" ...).
using Attributes = QMap<QString, QString>;

struct Parameter {
    // Bits of `flags` that this library itself reads; the others are carried
    // unchanged for the controllers and the cooker.
    enum Flag : uint32_t {
        EitherImageType1 = 0x1,
        EitherImageType2 = 0x2,
        Inheritable = 0x8,
        PrimaryInput = 0x20,
        InheritedIntegerZero = 0x20000,
        InheritedIntegerOne = 0x40000,
        SkippedInCommonWalk = 0x80000,
        Enumerated = 0x400000
    };

    Parameter() = default;
    // A value parameter with an optional default (an empty holder for none).
    Parameter(QString identifier, uint32_t type, uint32_t flags, std::any defaultValue, QString label,
              QString description, Attributes attributes = {});
    // An enumerated value parameter; it holds no default value of its own.
    Parameter(QString identifier, uint32_t type, uint32_t flags, Items enumeration, QString label,
              QString description, Attributes attributes = {});
    // An image input entry (isInput true), which never has a default.
    static Parameter input(QString identifier, uint32_t type, uint32_t flags, QString label, QString description,
                           Attributes attributes = {});

    // The default integer of an integer or enumerated parameter that a node
    // does not set: for an enumeration the value of the first item with
    // `itemFlags` (0 when none has them), else the unsigned or one-component
    // integer default (0 when there is none). A default of another type throws
    // std::bad_any_cast: the description contradicts its own type.
    uint32_t integerDefault() const { return integerDefault(Item::kDefaultItemFlags); }
    uint32_t integerDefault(int32_t itemFlags) const;

    QString identifier;
    uint32_t type = 0;
    bool isInput = false;
    uint32_t flags = 0;
    std::any defaultValue;
    Items enumeration;
    QString label;
    QString description;
    Attributes attributes;
};

// The editor chosen for a "valueInterpretation" hint, none for an unknown one.
std::optional<QString> editorForInterpretation(const QString& valueInterpretation);

} // namespace Tev::VGRData::Desc
