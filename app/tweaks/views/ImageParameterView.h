// The view of an image parameter: the file of the image asset its value
// names, as a URL; choosing a file commits the image asset of that file (one
// undo step).
#pragma once

#include "tweaks/views/ParameterView.h"

#include <QUrl>

namespace Tev::Sorbex {

class ImageParameterView : public ParameterView {
    Q_OBJECT
    Q_PROPERTY(QUrl imageUrl READ imageUrl WRITE setImageUrl NOTIFY imageUrlChanged)
public:
    ImageParameterView(TweakListModel* model, int row);
    ~ImageParameterView() override;

    // Empty unless the value names an image asset.
    QUrl imageUrl() const;
    // An invalid URL commits an empty value.
    void setImageUrl(const QUrl& url);

signals:
    void imageUrlChanged();
};

} // namespace Tev::Sorbex
