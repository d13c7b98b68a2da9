// The form shown at start-up after a crash of the previous run: asks for a
// description and an e-mail address and sends a crash report with the build
// id and the dump. It closes after the first attempt; its result code is 1
// when the report was sent, 100 when sending failed (the caller keeps the
// dump) and 0 when the user cancelled. GUI thread only.
#pragma once

#include "reports/ReportDialog.h"

#include <memory>

namespace Tev {

namespace Ui {
class CrashReportDialog;
}

class CrashReportDialog : public ReportDialog {
    Q_OBJECT
public:
    static constexpr int sentCode = 1;
    static constexpr int failedCode = 100;
    static constexpr int cancelledCode = 0;

    // A non-empty disclaimer replaces the form's.
    CrashReportDialog(const QString& product, const QString& dumpPath, const QStringList& attachments,
                      const QString& productName, const QString& buildId, const QString& disclaimer,
                      const QMap<QString, QString>& extraFields, QWidget* parent = nullptr);
    ~CrashReportDialog() override;

    void setInfoText(const QString& text);

protected:
    QString endpointUrl() const override;
    QString product() const override;
    QString email() const override;
    QString description() const override;
    bool sendAdditionalInformation() const override;
    QStringList attachments() const override;
    void setSending(bool on) override;
    void showResult(bool success, const QString& reference) override;
    bool validate() override;
    void completeRequest(Tev::NetUtils::JsonVal& report) override;

private:
    std::unique_ptr<Ui::CrashReportDialog> m_form;
    QString m_product;
    QString m_dumpPath;
    QStringList m_attachments;
    QString m_productName;
    QString m_buildId;
};

} // namespace Tev
