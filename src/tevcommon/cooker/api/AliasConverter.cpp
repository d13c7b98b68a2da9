/*
 * Turns alias URLs into cleaned absolute paths by comparing text.
 */
#include "cooker/api/AliasConverter.h"

namespace Tev::Cooker {

AliasConverter::AliasConverter(const QString& alias, const QDir& folder)
    : m_prefix(alias + QStringLiteral("://")), m_folder(QDir::cleanPath(folder.absolutePath()))
{
}

bool AliasConverter::convert(const QString& value, QString& output) const
{
    if (!value.startsWith(m_prefix))
        return false;
    const QString path = QDir::cleanPath(m_folder + QLatin1Char('/') + value.mid(m_prefix.size()));
    // The added slash keeps siblings out: with folder /a/b, "../bc/x" cleans to /a/bc/x, which
    // starts with /a/b but not with /a/b/.
    if (path != m_folder && !path.startsWith(m_folder + QLatin1Char('/')))
        return false;
    output = path;
    return true;
}

} // namespace Tev::Cooker
