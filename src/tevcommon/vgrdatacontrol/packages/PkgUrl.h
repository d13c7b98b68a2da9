// The "pkg:///" URLs by which package content names graphs, functions,
// resources and folders across packages: parsing, writing, query-item edits,
// text-level comparisons and resolution against the loaded packages.
// The static functions keep no state; the resolving ones read the content
// model and belong to its thread.
#pragma once

#include "data/tree/BaseObject.h"

#include <QString>

#include <list>
#include <map>

namespace Tev::VGRData::Content {
class Package;
class PackagesList;
} // namespace Tev::VGRData::Content

namespace Tev::VGRDataControl {

class PkgUrl {
public:
    struct Segment {
        QString name;
        QString fragment;
        std::map<QString, QString> items;

        bool queryItem(const QString& key, QString& value) const;
        bool hasQueryItem(const QString& key) const;
        bool setQueryItem(const QString& key, const QString& value);
        bool removeQueryItem(const QString& key);

        // Reads one segment text; false only for an empty name whose items
        // did not read.
        bool parse(const QString& text);
        // Reads "key=value&..." into items; stops at the first malformed item.
        bool parseItems(const QString& text);
        static bool splitItem(const QString& text, QString& key, QString& value);
        QString toString() const;
    };
    using Segments = std::list<Segment>;
    using ObjectRef = Tev::Data::SecuredPtr<Tev::Data::BaseObject>;
    using ObjectRefs = std::list<ObjectRef>;

    PkgUrl() = default;
    explicit PkgUrl(const QString& text) : m_text(text) {}

    const QString& text() const { return m_text; }
    void setText(const QString& text) { m_text = text; }
    bool operator==(const PkgUrl& other) const { return m_text == other.m_text; }

    static bool parse(const QString& url, Segments& segments);
    static bool toString(const Segments& segments, QString& text);
    // Sets the text only when writing succeeds.
    bool assign(const Segments& segments);
    static bool isValid(const QString& url);
    static const QString& scheme();
    static QString stripScheme(const QString& url);

    static QString fromObject(Tev::Data::BaseObject* object);
    static ObjectRefs resolve(Tev::Data::BaseObject* context, const QString& url);
    static Tev::Data::SecuredPtr<Tev::VGRData::Content::Package>
    resolvePackage(const QString& url, Tev::VGRData::Content::PackagesList* packagesList);
    static std::list<Tev::Data::SecuredPtr<Tev::VGRData::Content::Package>>
    packagesWithIdentifier(Tev::VGRData::Content::PackagesList* packagesList, const QString& identifier);

    static bool queryItem(const QString& url, const QString& key, QString& value);
    static bool hasQueryItem(const QString& url, const QString& key);
    static bool hasDependency(const QString& url);
    static unsigned int dependencyUid(const QString& url);
    static unsigned int uid(const QString& url);
    static bool setQueryItem(const QString& url, const QString& key, const QString& value, QString& result);
    bool setQueryItem(const QString& key, const QString& value);
    bool setDependency(unsigned int dependency);
    bool setUid(unsigned int uid);
    static bool setUid(const QString& url, unsigned int uid, QString& result);
    static bool removeQueryItem(const QString& url, const QString& key, QString& result);
    bool removeQueryItem(const QString& key);
    bool removeDependency();
    bool removeUid();
    static bool removeUid(const QString& url, QString& result);
    bool clearQuery();

    static bool queryItemByPattern(const QString& url, const QString& key, QString& value);
    static bool isUnder(const QString& parent, const QString& url);
    static bool isSameOrUnder(const QString& parent, const QString& url);
    static bool rebase(const QString& oldParent, const QString& newParent, QString& url);
    static bool lastSegmentHasQuery(const QString& url);
    static bool setSegmentName(QString& name, const QString& candidate);
    static bool isValidSegmentName(const QString& candidate);

    // Names, keys and values are written with "/", "?", "&", "=" and "#"
    // percent-encoded (and "%" where it would read as one of those codes),
    // so that any identifier survives a round trip; other text is unchanged.
    static QString encodeText(const QString& text);
    static QString decodeText(const QString& text);

private:
    QString m_text;
};

} // namespace Tev::VGRDataControl
