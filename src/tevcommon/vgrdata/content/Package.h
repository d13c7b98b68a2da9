// A graph package document, the root element of a package file, with the
// package files it depends on; and the list of loaded packages that is the
// root of every package tree of a running program.
#pragma once

#include "vgrdata/content/ContentObjectBase.h"
#include "vgrdata/content/Tree.h"

#include <QString>
#include <QUuid>

#include <string>

namespace Tev::VGRData::Content {

// A dependency's file uid: a number, though other writers store the depended-on
// package's braced GUID in it. Such a text reads as 0 and is kept, so that it
// is written back as it was read; any other text that is not a number is
// refused like a bad number.
class DependencyFileUid : public Tev::Data::Attribute<unsigned int> {
public:
    std::string toString() const override { return m_text.empty() ? Attribute::toString() : m_text; }
    void fromString(const std::string& text) override
    {
        if (isBracedGuid(text)) {
            m_value = 0;
            m_text = text;
            return;
        }
        Attribute::fromString(text);
        m_text.clear();
    }
    bool hasContent() const override { return !m_text.empty() || Attribute::hasContent(); }
    // The GUID text read in place of a number, else empty.
    const std::string& guidText() const { return m_text; }

private:
    static bool isBracedGuid(const std::string& text)
    {
        return text.size() == 38 && text.front() == '{' && !QUuid::fromString(QString::fromStdString(text)).isNull();
    }

    std::string m_text;
};

class Dependency : public Tev::Data::ContainerStruct {
public:
    TEV_CONTENT_ELEMENT("dependency", false)
    TEV_CONTENT_META(FilenameMeta_, "filename", false);
    TEV_CONTENT_META(UidMeta_, "uid", true);
    TEV_CONTENT_META(TypeMeta_, "type", false);
    TEV_CONTENT_META(FileUIDMeta_, "fileUID", false);
    TEV_CONTENT_META(VersionUIDMeta_, "versionUID", false);

    Dependency() { bindMembers({&filename, &uid, &type, &fileUID, &versionUID}); }

    static std::unique_ptr<Dependency> create(const std::string& fileName, unsigned int uid, const std::string& type,
                                              unsigned int fileUid, unsigned int versionUid);

    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, FilenameMeta_> filename;
    Tev::Data::MetaBinder<Tev::Data::Attribute<unsigned int>, UidMeta_> uid;
    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, TypeMeta_> type;
    Tev::Data::MetaBinder<DependencyFileUid, FileUIDMeta_> fileUID;
    Tev::Data::MetaBinder<Tev::Data::Attribute<unsigned int>, VersionUIDMeta_> versionUID;
};

class Package : public Tev::Data::ContainerStruct {
public:
    TEV_CONTENT_ELEMENT("package", false)
    TEV_CONTENT_META(IdentifierMeta_, "identifier", false);
    TEV_CONTENT_META(DescMeta_, "desc", true);
    TEV_CONTENT_META(FormatVersionMeta_, "formatVersion", false);
    TEV_CONTENT_META(UpdaterVersionMeta_, "updaterVersion", true);
    TEV_CONTENT_META(FileUIDMeta_, "fileUID", false);
    TEV_CONTENT_META(VersionUIDMeta_, "versionUID", false);
    TEV_CONTENT_META(DependenciesMeta_, "dependencies", false);

    Package()
    {
        bindMembers({&identifier, &desc, &formatVersion, &updaterVersion, &fileUID, &versionUID, &tree, &dependencies,
                     &content});
    }

    static std::unique_ptr<Package> create(const QString& identifier, const QString& description);

    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, IdentifierMeta_> identifier;
    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, DescMeta_> desc;
    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, FormatVersionMeta_> formatVersion;
    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, UpdaterVersionMeta_> updaterVersion;
    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, FileUIDMeta_> fileUID;
    Tev::Data::MetaBinder<Tev::Data::Attribute<unsigned int>, VersionUIDMeta_> versionUID;
    Tree tree;
    Tev::Data::MetaBinder<Tev::Data::ContainerList<Dependency>, DependenciesMeta_> dependencies;
    Content content;
};

TEV_CONTENT_META(PackagesListContentMeta_, "content", false);
class PackagesListContent : public NamedList<Package, PackagesListContentMeta_> {
};

// The one content object that is a root: everything below it counts as
// attached. Never written to a package file.
class PackagesList : public Tev::Data::ContainerStruct {
public:
    TEV_CONTENT_ELEMENT("packageslist", false)
    TEV_CONTENT_META(IdentifierMeta_, "identifier", false);

    PackagesList() { bindMembers({&identifier, &content}); }
    bool isRoot() const override { return true; }

    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, IdentifierMeta_> identifier;
    PackagesListContent content;
};

} // namespace Tev::VGRData::Content
