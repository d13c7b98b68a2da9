// One family of file formats (a display name and its extensions), and the
// filter text of file dialogs built from a list of them.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace Tev::Core {

class FileFilter {
public:
    FileFilter() = default;
    FileFilter(const QString& name, const QStringList& extensions, const QVariant& data = QVariant());

    QString name;
    QStringList extensions;
    QVariant data;

    bool operator==(const FileFilter& other) const;
    bool operator!=(const FileFilter& other) const { return !(*this == other); }

    bool hasExtension(const QString& suffix) const;
    bool sharesExtension(const FileFilter& other) const;
    QString withExtension(const QString& path) const;
    QString toString() const;
    bool isValid() const;
    bool parse(const QString& text);

    static bool containsExtension(const QString& extension, const QList<FileFilter>& filters);
    static QString allFormatsFilter(const QString& label, const QList<FileFilter>& filters);
    static void buildDialogFilters(const QList<FileFilter>& filters, bool addAllFormats, bool addAllFiles,
                                   int selectedIndex, QString& filterText, QString& selectedEntry);
};

} // namespace Tev::Core
