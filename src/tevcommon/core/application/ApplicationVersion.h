// The program's version numbers, commit and build date with their texts, and
// the organization and application names of the process. One per process.
#pragma once

#include <QDate>
#include <QString>

namespace Tev::Core {

class ApplicationVersion {
public:
    // Starts with the version of this build, so every folder computed in a
    // run uses the same major version.
    static ApplicationVersion& instance();

    void setVersion(int major, int minor, int patch, int build, const QString& commit);
    bool isSet() const;

    int major() const { return m_major; }
    int minor() const { return m_minor; }
    int patch() const { return m_patch; }
    int build() const { return m_build; }
    const QString& commit() const { return m_commit; }
    const QDate& buildDate() const { return m_buildDate; }

    QString versionString() const;
    void logVersion() const;

    static QString toHtml(unsigned int major, unsigned int minor, unsigned int patch, const char* preRelease,
                          unsigned int build, const QString& commit, const QString& buildDateText);
    // "MMM d yyyy", as the compiler writes its build date.
    static QDate parseBuildDate(const QString& text);

    static QString applicationName();
    static QString organizationName();

    ApplicationVersion(const ApplicationVersion&) = delete;
    ApplicationVersion& operator=(const ApplicationVersion&) = delete;

private:
    ApplicationVersion();

    int m_major = 0;
    int m_minor = 0;
    int m_patch = 0;
    int m_build = 0;
    QString m_commit;
    QDate m_buildDate;
};

} // namespace Tev::Core
