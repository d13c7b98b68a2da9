// A read-only view of another random-access device in which a few bytes read
// otherwise: how a decoder is shown a file without the parts it cannot take
// (a damaged metadata block, a header line it misreads), without copying the
// file.
#pragma once

#include <QByteArray>
#include <QIODevice>

#include <vector>

namespace Tev::Image::Plugins {

struct BytePatch {
    qint64 offset = 0; // in the source device
    QByteArray bytes;  // read there instead of the source's own
};

class PatchedDevice : public QIODevice {
public:
    // The source must stay open and outlive the view; positions are the
    // source's own, and the view starts at the source's position.
    PatchedDevice(QIODevice& source, std::vector<BytePatch> patches);

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_source.size(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QIODevice& m_source;
    std::vector<BytePatch> m_patches;
};

} // namespace Tev::Image::Plugins
