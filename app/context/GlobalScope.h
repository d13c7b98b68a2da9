// Holds the two popups every QML file shares: the context menu of a material
// list item and the image file dialog. Main thread only.
#pragma once

#include <QQuickItem>

namespace Tev::CrucGUI {

class GlobalScope : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QObject* materialListItemMenu READ materialListItemMenu WRITE setMaterialListItemMenu NOTIFY
                   materialListItemMenuChanged)
    Q_PROPERTY(QObject* imageFileDialog READ imageFileDialog WRITE setImageFileDialog NOTIFY imageFileDialogChanged)
public:
    explicit GlobalScope(QQuickItem* parent = nullptr);
    ~GlobalScope() override;

    QObject* materialListItemMenu() const { return m_materialListItemMenu; }
    // Every write notifies, also of the same object.
    void setMaterialListItemMenu(QObject* menu);
    QObject* imageFileDialog() const { return m_imageFileDialog; }
    void setImageFileDialog(QObject* dialog);

signals:
    void materialListItemMenuChanged();
    void imageFileDialogChanged();

private:
    QObject* m_materialListItemMenu = nullptr;
    QObject* m_imageFileDialog = nullptr;
};

} // namespace Tev::CrucGUI
