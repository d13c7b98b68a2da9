/*
 * Checks how the numbered exception types build their messages, how they inherit from one another,
 * and how the throw functions log before they throw. A throw function takes a logger, a tag and a
 * text; through a bound logger the text reaches the pushed delegate, where Recorder keeps it as a
 * line. The last test covers the cancellation exception, which has to cross from a worker thread
 * to the waiting one.
 */
#include "core/Exception.h"
#include "core/logging/Log.h"

#include <gtest/gtest.h>

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

using namespace Tev::Exception;
using IOError3 = Exception<3, IOException>;
using MetaError0 = Exception<0, MetaCompositing::MetaCompositingException>;
using MetaError1 = Exception<1, MetaCompositing::MetaCompositingException>;
using SerializationError4 = Exception<4, Data::SerializationException>;

namespace {

class Recorder : public Tev::Core::Log::AbstractDelegate {
public:
    // Tag and text are filled in by one two-argument call, so a percent marker inside the tag is
    // not replaced by the text.
    void log(int level, const QString& tag, const QString& text) override { lines << QStringLiteral("%1|%2|%3").arg(level).arg(tag, text); }
    QStringList lines;
};

} // namespace

TEST(Exception, ContextChainIsAppendedAndCopiesAreIndependent)
{
    Exception<1, ParameterException> e("abc");
    EXPECT_STREQ(e.what(), "abc");
    e.addContext("Field");
    e.addContext("Asset");
    EXPECT_STREQ(e.what(), "abc <Field <Asset");

    Exception<1, ParameterException> copy(e);
    // Adding to the copy must leave the original's text alone, so the two cannot share a message
    // buffer.
    copy.addContext("Outer");
    EXPECT_STREQ(copy.what(), "abc <Field <Asset <Outer");
    EXPECT_STREQ(e.what(), "abc <Field <Asset");
}

TEST(Exception, ThrowFunctionsLogThenThrowTheTypedException)
{
    auto recorder = QSharedPointer<Recorder>::create();
    Tev::Core::Log::ScopedPushLogDelegate push(recorder);
    Tev::Logger data;
    // The logged tag is the bound name followed by the thrower's tag: "Data" and "Reader" give
    // "DataReader", and an empty tag leaves "Data".
    Tev::Core::Log::bindLogger(data, QStringLiteral("Data"));

    try {
        throwIOException<3>(data, "Reader", "Tev::Data::Reader::read(): broken");
        FAIL() << "no throw";
    } catch (const IOError3& e) {
        EXPECT_STREQ(e.what(), "Tev::Data::Reader::read(): broken");
    }
    EXPECT_THROW(throwParameterException<0>(data, "", "x"), ParameterException);
    ASSERT_EQ(recorder->lines.size(), 2);
    EXPECT_EQ(recorder->lines[0], "2|DataReader|Exception thrown: Tev::Data::Reader::read(): broken");
    EXPECT_EQ(recorder->lines[1], "2|Data|Exception thrown: x");
}

TEST(Exception, DomainsFormTheirHierarchy)
{
    Tev::Logger unbound;
    EXPECT_THROW(throwDomainException<0>(unbound, "T", "d"), InternalException);
    EXPECT_THROW(throwInternalException<2>(unbound, "T", "i"), BaseException);
    EXPECT_THROW(throwSettingsException<0>(unbound, "T", "s"), Settings::SettingsException);
    EXPECT_THROW(throwVGRServiceException(unbound, "T", "v"), VGRServiceException);
    EXPECT_THROW(throwAssetsDatabaseException<3>(unbound, "T", "a"), std::exception);
    // A code is part of the type: catching another code of the same domain does not match.
    EXPECT_THROW(
        {
            try {
                // The inner handler must not match code 0, so the exception leaves the block and
                // the outer check sees it as code 1.
                throwMetaCompositingException<1>(unbound, "T", "m");
            } catch (const MetaError0&) {
                FAIL() << "wrong code caught";
            }
        },
        MetaError1);
}

TEST(Exception, SerializationReadOnlyErrorCarriesTheFieldName)
{
    Tev::Logger unbound;
    try {
        throwSerializationException<2>(unbound, "SerializableFieldBase", "read only", QStringLiteral("name"));
        FAIL() << "no throw";
    } catch (const Data::SerializationException& e) {
        EXPECT_EQ(e.fieldName(), "name");
        // Copying through the base reference loses the numbered type, yet the field name has to
        // survive.
        const Data::SerializationException copy(e);
        EXPECT_EQ(copy.fieldName(), "name");
    }
    EXPECT_TRUE(SerializationError4("m").fieldName().isEmpty());
}

TEST(AsyncOperationCanceledException, TravelsThroughAFuture)
{
    Tev::Async::AsyncOperationCanceledException original;
    // The clone is a heap object owned by the caller, and raise throws it with its own type.
    std::unique_ptr<Tev::Async::AsyncOperationCanceledException> clone(original.clone());
    EXPECT_THROW(clone->raise(), Tev::Async::AsyncOperationCanceledException);

    // QtConcurrent stores an exception derived from QException and throws it again in
    // waitForFinished; other types would arrive there as QUnhandledException.
    QFuture<int> future = QtConcurrent::run([]() -> int { throw Tev::Async::AsyncOperationCanceledException(); });
    EXPECT_THROW(future.waitForFinished(), Tev::Async::AsyncOperationCanceledException);
}
