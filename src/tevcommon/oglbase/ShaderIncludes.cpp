/*
 * Expands includes as plain text: one regular expression collects the directives of the main file,
 * then each is overwritten with the content of the file it names.
 */
#include "oglbase/ShaderIncludes.h"

#include "core/files/FileUtils.h"

#include <QRegularExpression>

namespace Tev::OGLBase {

QString findShaderIncludes(const QString& path, QStringList& directives, QStringList& names)
{
    const QString text = Tev::CrucBase::FileUtils::readTextFile(path);
    // The name may hold no slash, so only files directly in the folder match.
    static const QRegularExpression directive(QStringLiteral("#include\\s*\"([.a-zA-Z0-9_-]+)\""));
    QRegularExpressionMatchIterator matches = directive.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        directives << match.captured(0);
        names << match.captured(1);
    }
    return text;
}

QString resolveShaderIncludes(const QString& folder, const QString& fileName)
{
    QStringList directives;
    QStringList names;
    QString result = findShaderIncludes(folder + fileName, directives, names);
    // Each replace covers the whole text, so a directive listed twice is already gone on its
    // second turn.
    for (int i = 0; i < directives.size(); ++i)
        result.replace(directives[i], Tev::CrucBase::FileUtils::readTextFile(folder + names[i]));
    return result;
}

} // namespace Tev::OGLBase
