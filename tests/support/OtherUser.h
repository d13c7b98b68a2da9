// The other local user, "nobody", for tests of what another user of the
// machine can do to this one's files (the test programs run as root).
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <vector>

#include <sys/types.h>

namespace Tev::Test {

// Runs `action` in a child process as the other user (switching needs root).
// True when the child could switch and `action` returned true. The child is
// forked from a process with threads: `action` makes plain system calls only.
bool asOtherUser(const std::function<bool()>& action);
// The other user's id.
unsigned otherUserId();

// Adds `entries` to the access list of `folder` (setfacl -m: "u:nobody:rwx"
// lets the other user add, remove and rename its entries, the mode's own
// bits unchanged).
bool addToAccessList(const QString& folder, const QString& entries = QStringLiteral("u:nobody:rwx"));

// A group made for one test with the other user as a member (groupadd,
// usermod), removed again at the end. Needs root.
class SharedGroup {
public:
    SharedGroup();
    ~SharedGroup();
    SharedGroup(const SharedGroup&) = delete;
    SharedGroup& operator=(const SharedGroup&) = delete;

    bool isMade() const { return m_made; }
    gid_t id() const { return m_id; }
    // What groupadd or usermod said when the group could not be made.
    const QString& failure() const { return m_failure; }

private:
    QString m_name;
    gid_t m_id = 0;
    bool m_added = false;
    bool m_made = false;
    QString m_failure;
};

// While it lives, the process (all of its threads) runs with `group` as its
// effective group, the user's own group as far as the system tells.
class EffectiveGroup {
public:
    explicit EffectiveGroup(gid_t group);
    ~EffectiveGroup();
    EffectiveGroup(const EffectiveGroup&) = delete;
    EffectiveGroup& operator=(const EffectiveGroup&) = delete;

    bool isSet() const { return m_set; }

private:
    gid_t m_previous;
    bool m_set = false;
};

// Folders where the other user leads a write away from where its path reads:
// a folder of his that anybody may change, and his link, in a folder all may
// add to (as /tmp), to a 0700 folder of this user's own. Needs root (the link
// is made as him).
class LedAwayFolders {
public:
    LedAwayFolders();

    bool isMade() const { return m_made; }
    struct Case {
        const char* name;
        QString folder;
        QString refusal; // a part of the words that refuse a write there
    };
    // Each folder a write may be given, with the words the safe writer
    // refuses it in.
    std::vector<Case> cases() const;
    // His folder and the user's own folders his link leads to, which no
    // refused write may reach.
    QStringList mustStayEmpty() const;

private:
    QTemporaryDir m_base;
    QString m_own;
    QString m_theirs;
    QString m_link;
    bool m_made = false;
};

// Plants an empty file at `path` with mode 0666 (as whoever runs it); false
// when something is there already.
bool plantEmptyFile(const QByteArray& path);

// The kind of file at a path (a link not followed), its owner and mode;
// all zero when nothing is there.
struct Entry {
    mode_t type = 0;
    uid_t owner = 0;
    mode_t mode = 0;
};
Entry entryAt(const QString& path);

} // namespace Tev::Test
