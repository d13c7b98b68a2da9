/*
 * Builds the path selection dialog and reads the choice back from its check boxes. The boxes are
 * created in the order of m_paths, and accept relies on that shared index to turn checked boxes
 * into paths. The select button pushes its state to the boxes, but changing a single box does not
 * flow back to it. Qt's parent ownership deletes the widgets; the member pointers only refer to
 * them.
 */
#include "vgrdatacontrol/behaviours/AffectedPathDialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace Tev::Gui {

// Texts go through the class's own tr, whose context is its full class name.
AffectedPathDialog::AffectedPathDialog(const QStringList& paths, const QString& newPath, const QString& oldPath,
                                       QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), m_paths(paths)
{
    setWindowTitle(tr("Affected Path(s)"));
    auto* layout = new QVBoxLayout(this);
    // The two-argument arg fills both places in one pass, so a %2 inside oldPath is not replaced
    // by newPath.
    layout->addWidget(new QLabel(tr("A path has changed from '%1' to '%2'").arg(oldPath, newPath), this));
    layout->addWidget(new QLabel(tr("Select path where old id should be changed"), this));

    auto* scroll = new QScrollArea(this);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setWidgetResizable(true);
    auto* list = new QWidget(scroll);
    auto* listLayout = new QVBoxLayout(list);
    for (const QString& path : m_paths) {
        auto* box = new QCheckBox(path, list);
        box->setChecked(true);
        listLayout->addWidget(box);
        m_checkBoxes.append(box);
    }
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    m_selectAll = new QPushButton(tr("Deselect All"), this);
    m_selectAll->setCheckable(true);
    m_selectAll->setChecked(true);
    auto* ok = new QPushButton(tr("Ok"), this);
    ok->setDefault(true);
    buttons->addWidget(m_selectAll);
    buttons->addStretch();
    buttons->addWidget(ok);
    layout->addLayout(buttons);

    connect(ok, &QPushButton::released, this, &AffectedPathDialog::accept);
    connect(m_selectAll, &QPushButton::released, this, &AffectedPathDialog::onSelected);
}

void AffectedPathDialog::accept()
{
    m_selectedPaths.clear();
    for (int index = 0; index < m_checkBoxes.size(); ++index) {
        if (m_checkBoxes.at(index)->isChecked())
            m_selectedPaths << m_paths.at(index);
    }
    // Comes last because it closes the dialog and emits accepted, by which time the selected paths
    // must be filled.
    QDialog::accept();
}

QList<bool> AffectedPathDialog::checkedStates() const
{
    QList<bool> states;
    for (const QCheckBox* box : m_checkBoxes)
        states << box->isChecked();
    return states;
}

void AffectedPathDialog::onSelected()
{
    // The click has toggled the button before released arrives: the first click turns it off,
    // clears the boxes and sets the caption to "Select All", the action of the next click.
    const bool checked = m_selectAll->isChecked();
    m_selectAll->setText(checked ? tr("Deselect All") : tr("Select All"));
    for (QCheckBox* box : m_checkBoxes)
        box->setChecked(checked);
}

} // namespace Tev::Gui
