// The typed exceptions of the model layers: one class per error domain, one
// thrown type per (code, domain), and throw functions that log before throwing.
#pragma once

#include "core/logging/Logger.h"

#include <QException>
#include <QString>

#include <exception>
#include <sstream>
#include <string>

namespace Tev::Exception {

// Root of the coded errors and of VGRServiceException. Catch it by reference and pass it on with a
// bare "throw;": catching by value would slice off the domain and the code, and context added to
// the copy would be lost.
class BaseException : public std::exception {
public:
    explicit BaseException(const std::string& message);
    // Written by hand because the stream member has no copy. Declaring it also suppresses the
    // implicit move operations, so a move copies the text and leaves the source intact.
    BaseException(const BaseException& other);
    BaseException& operator=(const BaseException& other);
    ~BaseException() override;

    // The pointer refers to m_text: it stays valid until the next what() on this object, an
    // assignment to it or its destruction. Context added later shows up only after another call.
    const char* what() const noexcept override;

    // Appends " <name": readers add their own context as the error passes outwards.
    void addContext(const std::string& name);

private:
    // Holds the message and all added context; what() reads from here, so this is the
    // authoritative text.
    std::stringstream m_stream;
    // Mutable because the const what() refreshes it; empty until what() first runs on this object
    // or on the one it was copied from.
    mutable std::string m_text;
};

class ParameterException : public BaseException {
public:
    using BaseException::BaseException;
};

class InternalException : public BaseException {
public:
    using BaseException::BaseException;
};

// Derives from InternalException, so a handler for internal errors catches it too; a separate
// handler for domain errors has to come first.
class DomainException : public InternalException {
public:
    using InternalException::InternalException;
};

class IOException : public BaseException {
public:
    using BaseException::BaseException;
};

namespace Data {
// The one domain here with data beyond the message. Its second constructor is reached through the
// extra argument of Detail::throwLogged.
class SerializationException : public BaseException {
public:
    explicit SerializationException(const std::string& message);
    SerializationException(const std::string& message, const QString& fieldName);

    // The field a read-only error concerns; empty for every other error.
    const QString& fieldName() const { return m_fieldName; }

private:
    QString m_fieldName;
};
} // namespace Data

namespace Assets {
class AssetsDatabaseException : public BaseException {
public:
    using BaseException::BaseException;
};
} // namespace Assets

namespace MetaCompositing {
class MetaCompositingException : public BaseException {
public:
    using BaseException::BaseException;
};
} // namespace MetaCompositing

namespace Settings {
class SettingsException : public BaseException {
public:
    using BaseException::BaseException;
};
} // namespace Settings

namespace CrucProject {
class CrucProjectException : public BaseException {
public:
    using BaseException::BaseException;
};
} // namespace CrucProject

// Carries no code: it is thrown as this very type and not through the Exception template, so
// handlers name it directly.
class VGRServiceException : public BaseException {
public:
    using BaseException::BaseException;
};

// The thrown type: the code lives only in the type.
template <int code, class Domain>
class Exception : public Domain {
public:
    using Domain::Domain;
    // Static, so it can be read only where the full type is known. A handler for the domain class
    // alone can't ask for the code; to tell codes apart, catch Exception<code, Domain>.
    static constexpr int errorCode = code;
};

namespace Detail {
// Not a template, so the throw templates share one definition in the source file.
void logThrow(const Tev::Logger& logger, const std::string& tag, const std::string& message);

// Logs "Exception thrown: <message>" on the module's Logger, then throws.
template <class Thrown, class... Extra>
[[noreturn]] void throwLogged(const Tev::Logger& logger, const std::string& tag, const std::string& message,
                              const Extra&... extra)
{
    // Logging has to come first, since nothing after the throw runs. The message is logged as
    // passed in, before any reader adds context.
    logThrow(logger, tag, message);
    // The extra arguments follow the message into the constructor that Thrown inherits from its
    // domain; with none, the constructor taking just the message is used.
    throw Thrown(message, extra...);
}
} // namespace Detail

// The code is a template argument and so must be a compile-time constant.
// throwParameterException<3> throws Exception<3, ParameterException>, which handlers for that
// type, for ParameterException and for BaseException all match.
template <int code>
[[noreturn]] void throwParameterException(const Tev::Logger& logger, const std::string& tag, const std::string& message)
{
    Detail::throwLogged<Exception<code, ParameterException>>(logger, tag, message);
}

template <int code>
[[noreturn]] void throwInternalException(const Tev::Logger& logger, const std::string& tag, const std::string& message)
{
    Detail::throwLogged<Exception<code, InternalException>>(logger, tag, message);
}

template <int code>
[[noreturn]] void throwDomainException(const Tev::Logger& logger, const std::string& tag, const std::string& message)
{
    Detail::throwLogged<Exception<code, DomainException>>(logger, tag, message);
}

template <int code>
[[noreturn]] void throwIOException(const Tev::Logger& logger, const std::string& tag, const std::string& message)
{
    Detail::throwLogged<Exception<code, IOException>>(logger, tag, message);
}

template <int code>
[[noreturn]] void throwSerializationException(const Tev::Logger& logger, const std::string& tag,
                                              const std::string& message)
{
    // No field name is passed on, so fieldName() of the thrown error is empty.
    Detail::throwLogged<Exception<code, Data::SerializationException>>(logger, tag, message);
}

template <int code>
[[noreturn]] void throwAssetsDatabaseException(const Tev::Logger& logger, const std::string& tag,
                                               const std::string& message)
{
    Detail::throwLogged<Exception<code, Assets::AssetsDatabaseException>>(logger, tag, message);
}

template <int code>
[[noreturn]] void throwMetaCompositingException(const Tev::Logger& logger, const std::string& tag,
                                                const std::string& message)
{
    Detail::throwLogged<Exception<code, MetaCompositing::MetaCompositingException>>(logger, tag, message);
}

template <int code>
[[noreturn]] void throwSettingsException(const Tev::Logger& logger, const std::string& tag, const std::string& message)
{
    Detail::throwLogged<Exception<code, Settings::SettingsException>>(logger, tag, message);
}

template <int code>
[[noreturn]] void throwCrucProjectException(const Tev::Logger& logger, const std::string& tag,
                                            const std::string& message)
{
    Detail::throwLogged<Exception<code, CrucProject::CrucProjectException>>(logger, tag, message);
}

// The read-only error of serializable fields names the field.
template <int code>
[[noreturn]] void throwSerializationException(const Tev::Logger& logger, const std::string& tag,
                                              const std::string& message, const QString& fieldName)
{
    // The fourth argument alone selects this overload, so the check stops a build in which another
    // code is given a field name.
    static_assert(code == 2, "only code 2 carries a field name");
    Detail::throwLogged<Exception<code, Data::SerializationException>>(logger, tag, message, fieldName);
}

[[noreturn]] void throwVGRServiceException(const Tev::Logger& logger, const std::string& tag,
                                           const std::string& message);

} // namespace Tev::Exception

namespace Tev::Async {

// Signals that an asynchronous operation was cancelled; travels through QFuture.
class AsyncOperationCanceledException : public QException {
public:
    // Not related to BaseException: a handler for BaseException lets a cancellation pass, while
    // one for std::exception catches both.
    AsyncOperationCanceledException() = default;
    AsyncOperationCanceledException(const AsyncOperationCanceledException&) = default;
    ~AsyncOperationCanceledException() override;

    void raise() const override;
    // QFuture stores the clone in place of the thrown object. The covariant return type keeps the
    // exact class, and the receiver owns the new object.
    AsyncOperationCanceledException* clone() const override;
};

} // namespace Tev::Async
