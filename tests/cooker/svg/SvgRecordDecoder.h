// Reads a vector shape record back into its commands, checking its layout,
// and rasterises its strips into a coverage mask: the tests' view of what an
// engine would draw from the record.
#pragma once

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Tev::Test {

// Decodes a byte record into a list of commands and turns the strips among them into a pixel mask.
// decodeSvgRecord walks the buffer front to back, reading one little-endian 32-bit word per
// command and then the payload its opcode calls for; rasteriseStrips consumes the resulting list.
// The opcode decides which payload member is filled, and the others keep their defaults. After a
// fault the commands decoded so far are still returned, so look at the error text before relying
// on the list.
struct SvgRecordCommand {
    std::uint32_t word = 0;
    std::uint32_t opcode = 0;
    std::uint32_t operand = 0;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> points; // strip, polyline
    std::vector<QByteArray> stops;                                // gradient: 8 bytes each
    float coefficients[3] = {0, 0, 0};                            // gradient fill
};

// The commands of a record; `error` names the first layout fault, empty when
// the record is sound (every command known and complete, ending with the end
// command on the last byte).
inline std::vector<SvgRecordCommand> decodeSvgRecord(const QByteArray& bytes, QString* error)
{
    std::vector<SvgRecordCommand> commands;
    int pos = 0;
    // The casts through uint8_t keep a byte such as 0xFF from being sign-extended over the high
    // half. Neither reader checks bounds, so each caller has to do that first.
    auto u16 = [&](int at) { return std::uint16_t(std::uint8_t(bytes[at]) | (std::uint8_t(bytes[at + 1]) << 8)); };
    auto u32 = [&](int at) { return std::uint32_t(u16(at)) | (std::uint32_t(u16(at + 2)) << 16); };
    auto fail = [&](const QString& text) {
        if (error) {
            *error = text;
        }
        return commands;
    };
    for (;;) {
        if (pos + 4 > bytes.size()) {
            return fail(QStringLiteral("record ends without the end command"));
        }
        SvgRecordCommand command;
        command.word = u32(pos);
        // The low three bits select the command and the other 29 hold its operand: word 34 gives
        // opcode 2 with operand 4, so 16 bytes of points follow.
        command.opcode = command.word & 7u;
        command.operand = command.word >> 3;
        pos += 4;
        switch (command.opcode) {
        case 0:
            // Stored before the two checks, so the list includes the end command even when one of
            // them fails.
            commands.push_back(command);
            if (command.word != 0) {
                return fail(QStringLiteral("end command with an operand"));
            }
            if (pos != bytes.size()) {
                return fail(QStringLiteral("bytes after the end command"));
            }
            if (error) {
                error->clear();
            }
            return commands;
        case 1:
        case 2:
            // Checked before the loop, so a corrupt count can neither read past the buffer nor
            // grow the vector; a count of 0 passes and leaves no points.
            if (qint64(command.operand) * 4 > bytes.size() - pos) {
                return fail(QStringLiteral("point count past the end"));
            }
            for (std::uint32_t i = 0; i < command.operand; ++i, pos += 4) {
                command.points.push_back({u16(pos), u16(pos + 2)});
            }
            break;
        case 3:
            break;
        case 4:
            // Formed in 64 bits because a 29-bit count times 8 can exceed a 32-bit int.
            if (qint64(command.operand) * 8 > bytes.size() - pos) {
                return fail(QStringLiteral("stop count past the end"));
            }
            for (std::uint32_t i = 0; i < command.operand; ++i, pos += 8) {
                command.stops.push_back(bytes.mid(pos, 8));
            }
            break;
        case 5:
            if (pos + 12 > bytes.size()) {
                return fail(QStringLiteral("gradient fill past the end"));
            }
            for (int i = 0; i < 3; ++i, pos += 4) {
                const std::uint32_t bits = u32(pos);
                std::memcpy(&command.coefficients[i], &bits, 4);
            }
            break;
        default:
            // The payload length of opcodes 6 and 7 is unknown, so there is no way to find the
            // next command.
            return fail(QStringLiteral("unknown opcode %1").arg(command.opcode));
        }
        commands.push_back(command);
    }
}

// Pixels of a width x height grid whose centres lie in a strip triangle.
inline std::vector<bool> rasteriseStrips(const std::vector<SvgRecordCommand>& commands, int width, int height)
{
    std::vector<bool> mask(std::size_t(width) * height, false);
    for (const SvgRecordCommand& command : commands) {
        if (command.opcode != 1) {
            continue;
        }
        // Each point from the third on forms a triangle with the two before it: five points give
        // three triangles, fewer than three give none.
        for (std::size_t k = 2; k < command.points.size(); ++k) {
            double x[3];
            double y[3];
            for (int i = 0; i < 3; ++i) {
                x[i] = command.points[k - 2 + i].first / 65535.0 * width;
                y[i] = command.points[k - 2 + i].second / 65535.0 * height;
            }
            // Twice the signed area, whose sign is the winding. Zero must be skipped: with three
            // equal points every edge value below is 0, which would mark the whole box.
            const double area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
            if (area == 0.0) {
                continue;
            }
            // The one-pixel margin makes up for truncation, and the clamping keeps the mask index
            // in range.
            const int x0 = std::max(0, int(std::min({x[0], x[1], x[2]})) - 1);
            const int x1 = std::min(width - 1, int(std::max({x[0], x[1], x[2]})) + 1);
            const int y0 = std::max(0, int(std::min({y[0], y[1], y[2]})) - 1);
            const int y1 = std::min(height - 1, int(std::max({y[0], y[1], y[2]})) + 1);
            for (int py = y0; py <= y1; ++py) {
                for (int px = x0; px <= x1; ++px) {
                    const double cx = px + 0.5;
                    const double cy = py + 0.5;
                    double e[3];
                    for (int i = 0; i < 3; ++i) {
                        const int j = (i + 1) % 3;
                        // Multiplying by the winding sign makes inside values non-negative either
                        // way round. For (0,0), (2,0), (0,2) the centre (0.5,0.5) gives 1, 2 and
                        // 1. Centres exactly on an edge count as covered.
                        e[i] = ((x[j] - x[i]) * (cy - y[i]) - (y[j] - y[i]) * (cx - x[i])) * (area > 0 ? 1 : -1);
                    }
                    if (e[0] >= 0 && e[1] >= 0 && e[2] >= 0) {
                        mask[std::size_t(py) * width + px] = true;
                    }
                }
            }
        }
    }
    return mask;
}

} // namespace Tev::Test
