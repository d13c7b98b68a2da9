// A hand-written project file holding every constant kind, input defaults,
// function graphs with nodes, data, connections, GUI objects and options, and
// parameters with and without an inheritance method: read through the package
// reader it holds what the text says and saves to the same bytes; damaged
// copies end in the reader's positioned errors.
#include "support/TestSupport.h"
#include "vgrdata/content/Function.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/Package.h"
#include "vgrdata/content/PackageDocument.h"
#include "vgrdatacontrol/reading/PackageReader.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Tev::VGRData::Content;
using Tev::VGRDataControl::InterfaceDB;
using Tev::VGRDataControl::PackageReader;
using ReportSPtr = QSharedPointer<Tev::Core::Report>;

namespace {

// A file that cannot be opened gives an empty array. The tests assert that the bytes are not
// empty, so a missing data file stops them there and does not pass for a reader error.
QByteArray fixture()
{
    QFile file(Tev::Test::dataPath(QStringLiteral("vgrdatacontrol/value_records.vgr")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads the bytes as a project file through the package reader.
class ProjectFile {
public:
    // Each call overwrites the same path and puts a fresh report in place of the caller's, so
    // nothing recorded by an earlier read is left in it. The result is null when the read fails,
    // and the caller owns it otherwise.
    std::unique_ptr<Package> read(const QByteArray& bytes, ReportSPtr& report)
    {
        const QString path = m_dir.filePath(QStringLiteral("records.vgr"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            ADD_FAILURE() << "cannot write " << path.toStdString();
        // Closing flushes the buffered bytes. The reader opens the file by its path, so without
        // this it could find only part of the content.
        file.close();
        report = ReportSPtr::create();
        return std::unique_ptr<Package>(PackageReader::read(m_database, QUrl::fromLocalFile(path), report, nullptr,
                                                            {}, nullptr, nullptr, PackageReader::NoBackup));
    }

private:
    // The directory and the file in it are deleted with this object, so a test needs no cleanup of
    // its own.
    QTemporaryDir m_dir;
    // One database serves all reads of a ProjectFile. In the mutation test that means 300 reads,
    // so a damaged file must not spoil the database for the next one.
    std::unique_ptr<InterfaceDB> m_database = InterfaceDB::create();
};

// Returns the first parameter of that name, or null when there is none. Callers look parameters up
// this way so that their position in the filter does not matter.
template <class L>
Parameter* parameterNamed(L& list, const std::string& name)
{
    for (std::size_t index = 0; index < list.count(); ++index) {
        if (list.elementAt(index)->name.value() == name)
            return list.elementAt(index);
    }
    return nullptr;
}

// Gives the record's name, a blank and its text, such as "constantValueInt32 3". The result is
// empty both for a value holding nothing and for one holding something other than an attribute,
// such as a graph. An empty string constant still differs from these, since it gives its name and
// the blank.
std::string heldText(ParamValue& value)
{
    auto* constant = dynamic_cast<Tev::Data::AttributeBase*>(value.held());
    return constant ? value.held()->meta().name.toStdString() + " " + constant->toString() : std::string();
}

// The first reader error line of the report, without its heading.
QString readerError(const ReportSPtr& report)
{
    // Only the direct children are searched. With no reader error the result is empty, so the
    // caller's prefix check fails and prints the whole report.
    for (const ReportSPtr& child : report->children()) {
        if (child->text().startsWith(QStringLiteral("Xml read error :\n")))
            return child->text().mid(int(qstrlen("Xml read error :\n")));
    }
    return QString();
}

} // namespace

TEST(ValueRecords, ReadThroughThePackageReaderAndSavedByteForByte)
{
    // Floats in the file use a point whatever the locale says. The locale is set before the read
    // and held to the end of the test, so both reading and saving run where a decimal comma is the
    // custom.
    Tev::Test::ScopedLocale locale(Tev::Test::commaDecimalLocale());
    const QByteArray original = fixture();
    ASSERT_FALSE(original.isEmpty());
    ProjectFile file;
    ReportSPtr report;
    std::unique_ptr<Package> package = file.read(original, report);
    ASSERT_NE(package, nullptr) << report->toText(2).toStdString();
    // The comparison covers the whole document, so a lost default, a changed order or a float
    // written with other digits would show here even if no check below names it.
    EXPECT_EQ(writePackageDocument(*package).toStdString(), original.toStdString());

    // The count is asserted first because the next lines take elements 0 and 1 by position.
    ASSERT_EQ(package->content.count(), 2u);
    auto* function = dynamic_cast<Function*>(package->content.elementAt(0));
    auto* graph = dynamic_cast<Graph*>(package->content.elementAt(1));
    ASSERT_TRUE(function && graph);

    // Both classes of a single integer keep their own kind.
    auto* count = function->paraminputs.elementAt(1);
    EXPECT_NE(dynamic_cast<ConstantValueInt1*>(count->defaultValue.held()), nullptr);
    EXPECT_FALSE(function->paraminputs.elementAt(2)->defaultValue.hasContent());
    auto* body = dynamic_cast<FuncGraph*>(function->paramValue.held());
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->rootnode.value(), 112u);
    ASSERT_EQ(body->paramNodes.count(), 4u);
    FuncNode* instance = body->paramNodes.elementAt(3);
    EXPECT_EQ(dynamic_cast<ConstantValueInt32*>(instance->funcDatas.elementAt(1)->constantValue.held())->value(),
              4294967295u);
    EXPECT_FALSE(instance->funcDatas.elementAt(10)->constantValue.hasContent());
    EXPECT_EQ(body->paramNodes.elementAt(2)->connections.elementAt(1)->connRefOutput.value(), 7u);
    const GUIObject* note = body->GUIObjects.elementAt(0);
    // XML needs the ampersand and the opening bracket escaped in the file, while the value holds
    // the plain characters.
    EXPECT_EQ(note->title.value(), "Mix & match <1>");
    EXPECT_TRUE(note->isTitleVisible.value());
    // All four components are sums of powers of two, so they can be compared exactly.
    EXPECT_EQ(note->frameColor.value(), (Tev::Data::Vec<float, 4>{{0.5f, 0.25f, 1.0f, 0.75f}}));
    EXPECT_EQ(body->options.count(), 2u);

    auto* filter = graph->compNodes.elementAt(0)->compImplementation.compFilter();
    ASSERT_NE(filter, nullptr);
    struct Expected {
        const char* name;
        unsigned int relativeTo;
        const char* held;
    };
    // Floats show here with nine significant digits, enough to bring back the same float: 0.1f
    // becomes 0.100000001 and the largest float 3.40282347e+38. The two empty texts, for
    // outputcolor and unset, mean different things and are told apart after the loop.
    const Expected expected[] = {
        {"outputsize", 0u, "constantValueInt2 9 9"},
        {"inherited", 2u, "constantValueFloat1 1"},
        {"relative", 1u, "constantValueInt32 3"},
        {"outputcolor", 4294967295u, ""},
        {"bool", 4294967295u, "constantValueBool 0"},
        {"float", 4294967295u, "constantValueFloat 0.100000001"},
        {"huge", 4294967295u, "constantValueFloat 3.40282347e+38"},
        {"int1", 4294967295u, "constantValueInt1 -1"},
        {"string", 4294967295u, "constantValueString "},
        {"unset", 4294967295u, ""},
    };
    for (const Expected& e : expected) {
        Parameter* parameter = parameterNamed(filter->parameters, e.name);
        // Stops the test on a missing name. The lookups after the loop rely on this, as they use
        // the pointers for outputcolor and unset without a check.
        ASSERT_NE(parameter, nullptr) << e.name;
        EXPECT_EQ(parameter->relativeTo.value(), e.relativeTo) << e.name;
        EXPECT_EQ(heldText(parameter->paramValue), e.held) << e.name;
    }
    // This parameter holds a function graph, which has no constant text, whereas unset holds
    // nothing at all.
    EXPECT_NE(dynamic_cast<FuncGraph*>(parameterNamed(filter->parameters, "outputcolor")->paramValue.held()), nullptr);
    EXPECT_FALSE(parameterNamed(filter->parameters, "unset")->paramValue.hasContent());
}

TEST(ValueRecords, MalformedValuesAndRecordsEndInPositionedReaderErrors)
{
    struct Case {
        const char* name;
        const char* from;
        const char* to;
        const char* error;
    };
    // A second constant is reported as a wrong end element, because the reader expects the value
    // to close after the first. A missing child is reported under the record it belongs to: taking
    // out the type of a node names paramNode. For numbers, 4294967296 is 2^32, one more than 32
    // bits can hold, and " 48" has an empty first component.
    const Case cases[] = {
        {"two constants in one value", "<constantValueInt2 v=\"9 9\"/>",
         "<constantValueInt2 v=\"9 9\"/><constantValueInt3 v=\"1 2 3\"/>",
         "Reading Xml Error: Invalid End Element (line=1, column="},
        {"two constants in one default", "<constantValueInt1 v=\"-3\"/>",
         "<constantValueInt1 v=\"-3\"/><constantValueInt1 v=\"-3\"/>",
         "Reading Xml Error: Invalid End Element (line=1, column="},
        {"parameter without value", "<name v=\"int32\"/><paramValue><constantValueInt32 v=\"0\"/></paramValue>",
         "<name v=\"int32\"/>", "Reading Xml Error: invalid member parameter (line=1, column="},
        {"function node without type", "<function v=\"mul\"/><type v=\"256\"/>", "<function v=\"mul\"/>",
         "Reading Xml Error: invalid member paramNode (line=1, column="},
        {"GUI object without name", "<GUIName v=\"frame\"/>", "",
         "Reading Xml Error: invalid member GUIObject (line=1, column="},
        {"connection without input", "<identifier v=\"input1\"/>", "",
         "Reading Xml Error: invalid member connection (line=1, column="},
        {"data without constant", "<constantValue/>", "", "Reading Xml Error: invalid member funcData (line=1, column="},
        {"constant without text", "<constantValueBool v=\"1\"/>", "<constantValueBool/>",
         "Reading Xml Error: Attribute 'v' not found (line=1, column="},
        {"float vector component", "<constantValueFloat2 v=\"0.5 1\"/>", "<constantValueFloat2 v=\"0.5 x\"/>",
         "Reading Xml Error: Invalid value '0.5 x' of element 'constantValueFloat2' (line=1, column="},
        {"float vector empty component", "<size v=\"96 48\"/>", "<size v=\" 48\"/>",
         "Reading Xml Error: Invalid value ' 48' of element 'size' (line=1, column="},
        {"boolean word", "<isFrameVisible v=\"1\"/>", "<isFrameVisible v=\"true\"/>",
         "Reading Xml Error: Invalid value 'true' of element 'isFrameVisible' (line=1, column="},
        {"uid past 32 bits", "<connRef v=\"110\"/>", "<connRef v=\"4294967296\"/>",
         "Reading Xml Error: Invalid value '4294967296' of element 'connRef' (line=1, column="},
        {"integer vector with a blank past its separator", "<constantValueInt3 v=\"3 -1 0\"/>",
         "<constantValueInt3 v=\"3 -1 0  \"/>",
         "Reading Xml Error: Invalid value '3 -1 0  ' of element 'constantValueInt3' (line=1, column="},
    };
    const QByteArray original = fixture();
    ASSERT_FALSE(original.isEmpty());
    ProjectFile file;
    for (const Case& c : cases) {
        QByteArray damaged = original;
        // Only the first occurrence is damaged, so each text has to be specific enough to land in
        // the record meant.
        const int at = damaged.indexOf(c.from);
        // Without this check a text no longer found in the fixture would leave no valid position
        // for the replacement.
        ASSERT_GE(at, 0) << c.name;
        damaged.replace(at, int(qstrlen(c.from)), c.to);
        ReportSPtr report;
        EXPECT_EQ(file.read(damaged, report), nullptr) << c.name;
        // The expected text ends at the column, so edits that shift positions within the line do
        // not break the test, while the line number stays fixed.
        EXPECT_TRUE(readerError(report).startsWith(QString::fromUtf8(c.error)))
            << c.name << ": " << report->toText(2).toStdString();
    }
}

TEST(ValueRecords, MutatedFilesReadWholeOrFailWithAReport)
{
    const QByteArray original = fixture();
    ASSERT_FALSE(original.isEmpty());
    // Characters that make or break values, elements and attributes.
    const char alphabet[] = "<>/=\" v0123456789-+.e,nax";
    // The fixed seed repeats the same damage on each run, so a round number in a failure message
    // is enough to find the case again.
    QRandomGenerator random(531u);
    ProjectFile file;
    int whole = 0;
    for (int round = 0; round < 300; ++round) {
        QByteArray damaged = original;
        // Every fourth round cuts the file, 75 of the 300. The bound is exclusive, so at least the
        // last byte is lost, and the result may be empty.
        if (round % 4 == 0) {
            damaged.truncate(random.bounded(damaged.size()));
        } else {
            // The upper bound is exclusive, giving one to three replacements. One less than the
            // array size keeps the terminating NUL out of the choice. A replacement may hit the
            // same position twice or write the character already there.
            for (int flips = random.bounded(1, 4); flips > 0; --flips)
                damaged[random.bounded(damaged.size())] = alphabet[random.bounded(int(sizeof alphabet) - 1)];
        }
        ReportSPtr report;
        std::unique_ptr<Package> package;
        ASSERT_NO_THROW(package = file.read(damaged, report)) << "round " << round;
        if (package) {
            ++whole;
            // The bytes are not compared with the input, as damage that still reads may well be
            // saved in another form.
            EXPECT_FALSE(writePackageDocument(*package).isEmpty());
        } else {
            // A null package must come with a report of this level, so no read may fail silently.
            EXPECT_EQ(report->worstLevel(), 4) << "round " << round;
        }
    }
    // Some damage lands where it changes no structure (a digit in a value).
    EXPECT_GT(whole, 0);
}
