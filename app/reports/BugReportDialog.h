// The form in which a user describes a problem and sends it as a bug report:
// summary, description, e-mail address, an optional PNG or ZIP file of at most
// 30 MB and the consent to send additional information. Shows the server's
// reference on success and an error box naming the support forum on failure.
// GUI thread only.
#pragma once

#include "reports/ReportDialog.h"

#include <memory>

namespace Tev {

namespace Ui {
class BugReportDialog;
}

class BugReportDialog : public ReportDialog {
    Q_OBJECT
public:
    enum Flag {
        HideAttachment = 1,
        DisableSummary = 2,
    };

    // Attached files larger than this are refused.
    static constexpr qint64 maximumAttachmentSize = 31457280;

    // A non-empty disclaimer replaces the form's.
    BugReportDialog(const QString& product, const QStringList& attachments, const QString& summary,
                    const QString& description, const QString& disclaimer, int flags,
                    const QMap<QString, QString>& extraFields, QWidget* parent = nullptr);
    ~BugReportDialog() override;

    bool isReportSent() const;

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

private slots:
    void on_attachment_clicked();

private:
    std::unique_ptr<Ui::BugReportDialog> m_form;
    bool m_reportSent = false;
    QString m_attachmentPath;
    QString m_product;
    QStringList m_attachments;
};

} // namespace Tev
