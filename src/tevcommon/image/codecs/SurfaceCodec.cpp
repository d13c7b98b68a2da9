/*
 * Holds what the codecs share: the per-thread record of why a read failed, and the option tables
 * of a factory. A codec notes a reason and its caller takes it afterwards on the same thread, so
 * neither needs a lock or an extra parameter. Options have to be registered for a format before
 * they can be read or set.
 */
#include "image/codecs/SurfaceCodec.h"

namespace Tev::Image::Codec {

SurfaceCodec::~SurfaceCodec() = default;

namespace {
thread_local QString t_readFailure;
thread_local bool t_callerReports = false;
} // namespace

// The earlier flag is kept and put back by the destructor, so the end of a nested instance does
// not end the effect of the outer one.
SurfaceCodec::CallerReportsReadFailures::CallerReportsReadFailures()
    : m_before(t_callerReports)
{
    t_callerReports = true;
}

SurfaceCodec::CallerReportsReadFailures::~CallerReportsReadFailures()
{
    t_callerReports = m_before;
}

bool SurfaceCodec::callerReportsReadFailures()
{
    return t_callerReports;
}

bool SurfaceCodec::passesChecksBeforeDecoding()
{
    return true;
}

void SurfaceCodec::noteReadFailure(const QString& reason)
{
    t_readFailure = reason;
}

QString SurfaceCodec::takeReadFailure()
{
    // The swap hands the reason over and empties the thread's slot, so a second call returns an
    // empty text.
    QString reason;
    reason.swap(t_readFailure);
    return reason;
}

SurfaceCodecFactory::SurfaceCodecFactory() = default;
SurfaceCodecFactory::~SurfaceCodecFactory() = default;

QByteArray SurfaceCodecFactory::formatForExtension(const QByteArray&) const { return {}; }

FormatEntryList SurfaceCodecFactory::extensionsForFormat(const QByteArray&) const { return {}; }

const SurfaceCodecFactory::OptionTable* SurfaceCodecFactory::table(int rwType) const
{
    // Any other kind gives null, which keeps the index within the two tables and makes the option
    // methods return false.
    return rwType == ReadOptions || rwType == WriteOptions ? &m_tables[rwType] : nullptr;
}

SurfaceCodecFactory::OptionTable* SurfaceCodecFactory::table(int rwType)
{
    return rwType == ReadOptions || rwType == WriteOptions ? &m_tables[rwType] : nullptr;
}

bool SurfaceCodecFactory::registerOptions(int rwType, const QByteArray& formatKey, const SurfaceCodecOptions& options)
{
    OptionTable* optionTable = table(rwType);
    if (!optionTable)
        return false;
    FormatOptions& entry = (*optionTable)[formatKey];
    entry.declared = options;
    for (auto it = options.descriptions.cbegin(); it != options.descriptions.cend(); ++it) {
        // Registering again with a default of 90 keeps a current value of 75 set earlier. A null
        // description adds no value.
        if (!entry.current.values.contains(it.key()) && it.value())
            entry.current.values.insert(it.key(), it.value()->defaultValue);
    }
    return true;
}

bool SurfaceCodecFactory::currentOptions(int rwType, const QByteArray& formatKey, SurfaceCodecOptions& options) const
{
    const OptionTable* optionTable = table(rwType);
    if (!optionTable)
        return false;
    const auto it = optionTable->constFind(formatKey);
    if (it == optionTable->cend())
        return false;
    // The caller's whole object is replaced, and since `current` is filled with values alone, the
    // copy brings no descriptions.
    options = it->current;
    return true;
}

bool SurfaceCodecFactory::declaredOptions(int rwType, const QByteArray& formatKey, SurfaceCodecOptions& options) const
{
    const OptionTable* optionTable = table(rwType);
    if (!optionTable)
        return false;
    const auto it = optionTable->constFind(formatKey);
    if (it == optionTable->cend())
        return false;
    options = it->declared;
    return true;
}

bool SurfaceCodecFactory::setOptions(int rwType, const QByteArray& formatKey, const SurfaceCodecOptions::Values& values)
{
    OptionTable* optionTable = table(rwType);
    if (!optionTable)
        return false;
    // A format without any declared description takes no values. Keys are not compared with the
    // descriptions, and an invalid value leaves the current one in place.
    const auto it = optionTable->find(formatKey);
    if (it == optionTable->end() || it->declared.descriptions.isEmpty())
        return false;
    for (auto value = values.cbegin(); value != values.cend(); ++value) {
        if (value.value().isValid())
            it->current.values.insert(value.key(), value.value());
    }
    return true;
}

} // namespace Tev::Image::Codec
