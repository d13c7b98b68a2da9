// What a QML field widget sees of one parameter of a tweak list model: a thin
// object over one row that turns every property read into the model's data
// and every write into a preview or a commit on that row. Made and owned by
// the model. Main thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

namespace Tev::Sorbex {

class TweakListModel;

class ParameterView : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString identifier READ identifier CONSTANT)
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(QString group READ group CONSTANT)
    Q_PROPERTY(QVariant value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(QVariant committedValue READ committedValue WRITE setCommittedValue NOTIFY committedValueChanged)
    Q_PROPERTY(int inputType READ inputType CONSTANT)
    Q_PROPERTY(int widgetType READ widgetType CONSTANT)
    Q_PROPERTY(bool parameterVisible READ parameterVisible NOTIFY parameterVisibleChanged)
public:
    ParameterView(TweakListModel* model, int row);
    ~ParameterView() override;

    // A preview of the value unless the row holds it already.
    virtual void setValue(const QVariant& value);
    // A commit of the value unless it is the committed one; tells the change
    // even when the model refuses the commit.
    virtual void setCommittedValue(const QVariant& value);

    QString identifier() const;
    QString label() const;
    QString group() const;
    QVariant value() const;
    QVariant committedValue() const;
    int inputType() const;
    int widgetType() const;
    bool parameterVisible() const;

    int row() const { return m_row; }
    TweakListModel* model() const { return m_model; }
    // Called by the model when it shows another preset: the view's row now
    // belongs to another parameter, so the view reads nothing and writes
    // nothing from then on (QML may still hold it until its delegate goes).
    void detach() { m_row = -1; }
    bool isDetached() const { return m_row < 0; }

signals:
    void valueChanged();
    void committedValueChanged();
    void parameterVisibleChanged();

protected:
    QVariant read(int role) const;

private:
    TweakListModel* m_model;
    int m_row;
};

} // namespace Tev::Sorbex

Q_DECLARE_METATYPE(Tev::Sorbex::ParameterView*)
