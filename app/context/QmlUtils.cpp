/*
 * Converts in two steps: the URL becomes a local path, then its slashes become native separators.
 */
#include "context/QmlUtils.h"

#include <QDir>

namespace Tev::CrucGUI {

QmlUtils::QmlUtils(QQuickItem* parent)
    : QQuickItem(parent)
{
}

QmlUtils::~QmlUtils() = default;

QString QmlUtils::qurlToLocaleFile(const QUrl& url) const
{
    return QDir::toNativeSeparators(url.toLocalFile());
}

} // namespace Tev::CrucGUI
