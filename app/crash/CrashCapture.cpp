/*
 * Writes a text report when a fatal signal hits the process, then lets that signal take its
 * default action. installHandler does the allocating work while the process is still healthy: it
 * copies the report folder and a prepared text into static buffers, then registers
 * handleFatalSignal. At a crash the handler calls writeReport, which reads those buffers and
 * builds file names and header on its stack through Buffer. Installing again replaces the folder
 * and the text.
 */
#include "crash/CrashCapture.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <csignal>
#include <cstring>

#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace Tev::CrashCapture {

namespace {

constexpr int fatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::size_t pathCapacity = 4096;
constexpr std::size_t textCapacity = 16384;
constexpr int maximumFrames = 128;
constexpr std::size_t alternateStackSize = 128 * 1024;

// Everything the handler reads is prepared before any crash.
char databaseFolder[pathCapacity];
char reportText[textCapacity];
// Bytes used in reportText, which is written by length and has no terminator.
std::size_t reportTextSize = 0;
std::atomic<bool> installed{false};
// Set by the first fatal signal and not cleared again, so one process writes at most one report.
std::atomic<bool> handling{false};
// Must hold the frames of writeReport, whose two path arrays alone take 4160 bytes each.
alignas(16) char alternateStack[alternateStackSize];

// Appends to a fixed buffer; async-signal-safe.
struct Buffer {
    char* data;
    std::size_t capacity;
    std::size_t size = 0;

    // Text that does not fit is cut, with the last place kept for the terminator: a capacity of 4
    // turns "abcd" into "abc".
    void append(const char* text)
    {
        while (*text && size + 1 < capacity)
            data[size++] = *text++;
        data[size] = '\0';
    }
    // Digits come out lowest first and are then reversed: 26 in base 16 gives 'a', '1', and so
    // "1a". The do loop makes zero print as "0".
    void appendUnsigned(unsigned long value, unsigned base)
    {
        char digits[32];
        int count = 0;
        do {
            const unsigned digit = static_cast<unsigned>(value % base);
            digits[count++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
            value /= base;
        } while (value != 0 && count < 32);
        char text[33];
        for (int i = 0; i < count; ++i)
            text[i] = digits[count - 1 - i];
        text[count] = '\0';
        append(text);
    }
};

// A partial write goes on with the remaining bytes; an error or a write of nothing ends the
// attempt.
void writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written <= 0)
            return;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

// A random version-4 UUID in its text form, from the kernel's random source,
// or from the process id and the fault address when that cannot be read.
void makeUuid(char* out, const void* address)
{
    unsigned char bytes[16] = {};
    const int random = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    bool filled = false;
    if (random >= 0) {
        filled = ::read(random, bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes);
        ::close(random);
    }
    if (!filled) {
        unsigned long seed = static_cast<unsigned long>(::getpid()) * 2654435761UL
                             ^ reinterpret_cast<unsigned long>(address);
        for (unsigned char& byte : bytes) {
            seed = seed * 6364136223846793005UL + 1442695040888963407UL;
            // The top byte is taken because the low bits of a linear congruential generator repeat
            // after few steps.
            byte = static_cast<unsigned char>(seed >> 56);
        }
    }
    // The high half of byte 6 becomes the version and the top two bits of byte 8 the variant: 0xab
    // turns into 0x4b, 0xff into 0xbf.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    static const char hex[] = "0123456789abcdef";
    int at = 0;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out[at++] = '-';
        out[at++] = hex[bytes[i] >> 4];
        out[at++] = hex[bytes[i] & 0x0f];
    }
    out[at] = '\0';
}

void writeReport(int signalNumber, const siginfo_t* info)
{
    const void* address = info ? info->si_addr : nullptr;
    char uuid[40];
    makeUuid(uuid, address);

    // The 64 extra bytes cover the 36 characters of the UUID, the longer suffix ".partial" and the
    // terminator, so a folder of the greatest accepted length is not cut.
    char partialPath[pathCapacity + 64];
    char finalPath[pathCapacity + 64];
    Buffer partial{partialPath, sizeof partialPath};
    partial.append(databaseFolder);
    partial.append(uuid);
    partial.append(".partial");
    Buffer complete{finalPath, sizeof finalPath};
    complete.append(databaseFolder);
    complete.append(uuid);
    complete.append(".dmp");

    // O_EXCL refuses a name that already exists, so no other report is overwritten, and the mode
    // leaves the file to its owner.
    const int fd = ::open(partialPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    char head[512];
    Buffer text{head, sizeof head};
    text.append("Sorbex Crucivel crash report\nuuid: ");
    text.append(uuid);
    text.append("\nsignal: ");
    text.appendUnsigned(static_cast<unsigned long>(signalNumber), 10);
    text.append("\ncode: ");
    text.appendUnsigned(static_cast<unsigned long>(info ? info->si_code : 0), 10);
    text.append("\naddress: 0x");
    text.appendUnsigned(reinterpret_cast<unsigned long>(address), 16);
    text.append("\npid: ");
    text.appendUnsigned(static_cast<unsigned long>(::getpid()), 10);
    text.append("\n");
    // Header and prepared text go out before the stack is walked, so they are already in the file
    // if unwinding a damaged stack faults again.
    writeAll(fd, head, text.size);
    writeAll(fd, reportText, reportTextSize);
    static const char backtraceTitle[] = "backtrace:\n";
    writeAll(fd, backtraceTitle, sizeof backtraceTitle - 1);
    void* frames[maximumFrames];
    const int count = ::backtrace(frames, maximumFrames);
    ::backtrace_symbols_fd(frames, count, fd);
    ::fsync(fd);
    ::close(fd);
    // Only a whole report ever carries the name the database lists.
    ::rename(partialPath, finalPath);
}

// Runs on the alternate stack, where it may use only static buffers and calls that need no heap.
void handleFatalSignal(int signalNumber, siginfo_t* info, void*)
{
    // A second fault while writing, or a fault on another thread meanwhile,
    // goes straight to the default action.
    if (!handling.exchange(true))
        writeReport(signalNumber, info);
    // A signal stays blocked while its own handler runs, so the one raised below waits until this
    // returns and then takes the default action, which ends the process with the original signal.
    struct sigaction fallback;
    std::memset(&fallback, 0, sizeof fallback);
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signalNumber, &fallback, nullptr);
    ::raise(signalNumber);
}

} // namespace

bool installHandler(const QString& databasePath, const QString& buildId, const QMap<QString, QString>& annotations)
{
    // Made absolute so that a later change of working directory does not move the reports, and
    // ended with a slash so that the handler only has to append the file name.
    const QByteArray folder = QFile::encodeName(QDir(databasePath).absolutePath() + QLatin1Char('/'));
    // The terminator counts too, so the longest folder is 4095 bytes; a longer one is refused
    // before anything changes, and an earlier installation stays as it was.
    if (static_cast<std::size_t>(folder.size()) + 1 > pathCapacity)
        return false;

    QByteArray text = "build id: " + buildId.toUtf8() + "\nannotations:\n";
    for (auto it = annotations.cbegin(); it != annotations.cend(); ++it) {
        // One line per annotation: line breaks inside a value would forge others.
        QByteArray value = it.value().toUtf8();
        value.replace('\n', ' ').replace('\r', ' ');
        text += it.key().toUtf8() + '=' + value + '\n';
    }
    // A longer text loses its end, so the build id at the front is kept.
    text = text.left(static_cast<int>(textCapacity) - 1);

    // The handlers must not be half-way through a copy while it changes.
    sigset_t blocked;
    sigset_t previous;
    sigemptyset(&blocked);
    for (int signalNumber : fatalSignals)
        sigaddset(&blocked, signalNumber);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    std::memcpy(databaseFolder, folder.constData(), static_cast<std::size_t>(folder.size()) + 1);
    std::memcpy(reportText, text.constData(), static_cast<std::size_t>(text.size()));
    reportTextSize = static_cast<std::size_t>(text.size());
    // The former mask is restored instead of unblocking the signals, so those the caller had
    // blocked stay blocked.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    // The first call of backtrace loads its unwinder, which allocates: do it
    // now, not inside the handler.
    void* frames[4];
    (void)::backtrace(frames, 4);

    stack_t stack;
    std::memset(&stack, 0, sizeof stack);
    stack.ss_sp = alternateStack;
    stack.ss_size = alternateStackSize;
    // A stack overflow leaves no room on the faulting stack for the handler.
    ::sigaltstack(&stack, nullptr);

    bool ok = true;
    for (int signalNumber : fatalSignals) {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_sigaction = handleFatalSignal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        // The call stands left of "&& ok" so that it still runs for the remaining signals after
        // one has failed.
        ok = ::sigaction(signalNumber, &action, nullptr) == 0 && ok;
    }
    installed = ok;
    return ok;
}

bool isHandlerInstalled()
{
    return installed;
}

} // namespace Tev::CrashCapture
